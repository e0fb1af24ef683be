#include "kit/Thread.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#ifdef __linux__
#include <sched.h>
#endif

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
    m_bEnded.store(false, std::memory_order_release);
    try {
        m_thread = std::thread([this, proc, pArg] {
            proc(pArg);
            m_bEnded.store(true, std::memory_order_release);
            // Whoever waits for this thread's end may be asleep in KitWaitServing.
            KitWakeWaiters();
        });
    } catch (const std::system_error& e) {
        m_bEnded.store(true, std::memory_order_release);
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

void KitMarkBulkThread()
{
    // A proc run inline runs on its caller's thread, which is not a worker.
    if (kit_detail::g_bThreadsInline.load(std::memory_order_relaxed))
        return;
#ifdef __linux__
    // Only the calling thread; the same nice value, so the same weight.
    const sched_param param{};
    if (::sched_setscheduler(0, SCHED_BATCH, &param) != 0)
        return;
    // A new thread starts as an ordinary one and takes the CPU from the thread
    // that started it, which is usually about to start the next: give it back.
    ::sched_yield();
#endif
}
