#include "kit/desktop/KeepAwake.h"

#include "kit/win/WinApi.h"

// The display may sleep; the system may not while a transfer runs.

bool CKeepAwake::Acquire(const std::string& strWhy)
{
    if (IsHeld())
        return true;
    // The system reads the reason while the request is made; it need not
    // outlive the call.
    std::wstring strReason = KitWideFromUtf8(strWhy);
    REASON_CONTEXT context{};
    context.Version = POWER_REQUEST_CONTEXT_VERSION;
    context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    context.Reason.SimpleReasonString = strReason.data();
    const HANDLE hRequest = ::PowerCreateRequest(&context);
    if (hRequest != INVALID_HANDLE_VALUE && hRequest != nullptr) {
        if (::PowerSetRequest(hRequest, PowerRequestSystemRequired)) {
            m_hRequest = hRequest;
            return true;
        }
        ::CloseHandle(hRequest);
    }
    m_bThreadState = ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    return m_bThreadState;
}

void CKeepAwake::Release()
{
    if (m_hRequest != nullptr) {
        ::PowerClearRequest(m_hRequest, PowerRequestSystemRequired);
        ::CloseHandle(m_hRequest);
        m_hRequest = nullptr;
    }
    if (m_bThreadState) {
        ::SetThreadExecutionState(ES_CONTINUOUS);
        m_bThreadState = false;
    }
}
