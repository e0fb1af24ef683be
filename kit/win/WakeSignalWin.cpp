#include "kit/WakeSignal.h"

#include <QWinEventNotifier>

#include "kit/win/WinApi.h"

// An auto-reset event: the notifier's wait consumes each signal, and signals
// given while it is set merge into one, which is all a wake-up needs.

bool CWakeSignal::Open(std::function<void()> onWake)
{
    const HANDLE hEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!hEvent)
        return false;
    m_hRead = m_hWrite = reinterpret_cast<std::intptr_t>(hEvent);
    auto* pNotifier = new QWinEventNotifier(hEvent);
    QObject::connect(pNotifier, &QWinEventNotifier::activated, pNotifier,
                     [onWake = std::move(onWake)] { onWake(); });
    m_pContext = pNotifier;
    return true;
}

void CWakeSignal::Signal()
{
    if (m_hWrite != -1)
        ::SetEvent(reinterpret_cast<HANDLE>(m_hWrite));
}

void CWakeSignal::Drain()
{
    if (m_hRead != -1)
        ::ResetEvent(reinterpret_cast<HANDLE>(m_hRead));
}
