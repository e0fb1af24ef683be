#include "kit/Thread.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "kit/CmdTarget.h"
#include "kit/Fault.h"

CKitThread::~CKitThread()
{
    if (!m_thread.joinable())
        return;
    if (!HasEnded()) {
        std::fprintf(stderr, "CKitThread destroyed while its thread still runs; Detach() abandons it\n");
        std::abort();
    }
    m_thread.join();
}

bool CKitThread::Begin(Proc proc, void* pArg, int* pError)
{
    int nFault;
    if (KitTakeFault(EFaultPoint::ThreadStart, nFault) || m_thread.joinable()) {
        if (pError)
            *pError = m_thread.joinable() ? EBUSY : nFault;
        return false;
    }
    if (kit_detail::g_bThreadsInline.load(std::memory_order_relaxed)) {
        proc(pArg);
        return true;
    }
    auto pEnded = std::make_shared<std::atomic<bool>>(false);
    m_pEnded = pEnded;
    try {
        m_thread = std::thread([pEnded, proc, pArg] {
            proc(pArg);
            pEnded->store(true, std::memory_order_release);
            // Whoever waits for this thread's end may be asleep in KitWaitServing.
            KitWakeWaiters();
        });
    } catch (const std::system_error& e) {
        pEnded->store(true, std::memory_order_release);
        if (pError)
            *pError = e.code().value();
        return false;
    }
    return true;
}

void CKitThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CKitThread::Detach()
{
    if (m_thread.joinable())
        m_thread.detach();
}
