#include "kit/CmdTarget.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <QWinEventNotifier>

#include "kit/win/WinApi.h"

struct SQueuedMsg
{
    std::shared_ptr<SCmdTargetState> pTarget;
    UINT nMsg;
    WPARAM wParam;
    LPARAM lParam;
    bool bSync;
    bool bDone = false;
    LRESULT lResult = 0;
};

// One per process: the program runs all its targets on the thread that runs Qt's
// event loop. An auto-reset event, watched on that thread, wakes the loop; a
// worker only sets it, so workers never call into Qt and the threaded core
// stays free of Qt's locking.
class CMsgDispatcher
{
public:
    static CMsgDispatcher& Get()
    {
        static CMsgDispatcher* s_p = new CMsgDispatcher; // lives to process exit
        return *s_p;
    }

    std::mutex m_mutex;
    std::condition_variable m_cvDone;
    std::condition_variable m_cvWork;
    std::deque<std::shared_ptr<SQueuedMsg>> m_queue;
    unsigned m_nWakeups = 0;

    bool IsOwnerThread() const { return std::this_thread::get_id() == m_owner; }

    // Called on the owner's thread whenever a target is made there.
    void Attach()
    {
        std::lock_guard lock(m_mutex);
        if (m_pNotifier)
            return;
        m_owner = std::this_thread::get_id();
        m_hWake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!m_hWake)
            return; // no wake-ups: queued messages are still served by waits
        m_pNotifier = new QWinEventNotifier(m_hWake);
        QObject::connect(m_pNotifier, &QWinEventNotifier::activated, m_pNotifier, [this] { Serve(); });
    }

    void Wake() // m_mutex held
    {
        ++m_nWakeups;
        m_cvWork.notify_all();
        if (m_hWake)
            ::SetEvent(m_hWake);
    }

    void Serve()
    {
        // The event resets itself when its wait is satisfied; every message
        // queued before that is served below.
        for (;;) {
            std::shared_ptr<SQueuedMsg> pMsg;
            {
                std::lock_guard lock(m_mutex);
                if (m_queue.empty())
                    return;
                pMsg = std::move(m_queue.front());
                m_queue.pop_front();
            }
            Deliver(*pMsg);
        }
    }

    void Deliver(SQueuedMsg& msg);

private:
    std::thread::id m_owner;
    HANDLE m_hWake = nullptr;
    QWinEventNotifier* m_pNotifier = nullptr;
};

struct SCmdTargetState
{
    CCmdTarget* pTarget; // null once the target is gone; guarded by the dispatcher's mutex
};

void CMsgDispatcher::Deliver(SQueuedMsg& msg)
{
    CCmdTarget* pTarget;
    {
        std::lock_guard lock(m_mutex);
        pTarget = msg.pTarget->pTarget;
    }
    // Only the owner's thread clears pTarget, and this is that thread: it stays
    // valid through the call unless the call itself destroys the target.
    LRESULT lResult = pTarget ? pTarget->WindowProc(msg.nMsg, msg.wParam, msg.lParam) : 0;
    std::lock_guard lock(m_mutex);
    msg.lResult = lResult;
    msg.bDone = true;
    m_cvDone.notify_all();
}

namespace {
LRESULT Dispatch(const std::shared_ptr<SCmdTargetState>& pState, UINT nMsg, WPARAM wParam, LPARAM lParam,
                 bool bSync)
{
    auto& d = CMsgDispatcher::Get();
    if (bSync && d.IsOwnerThread()) {
        CCmdTarget* pTarget = pState->pTarget;
        return pTarget ? pTarget->WindowProc(nMsg, wParam, lParam) : 0;
    }
    auto pMsg = std::make_shared<SQueuedMsg>(SQueuedMsg{pState, nMsg, wParam, lParam, bSync});
    std::unique_lock lock(d.m_mutex);
    if (!pState->pTarget)
        return 0;
    d.m_queue.push_back(pMsg);
    d.Wake();
    if (!bSync)
        return 1;
    d.m_cvDone.wait(lock, [&] { return pMsg->bDone; });
    return pMsg->lResult;
}
} // namespace

LRESULT CCmdTarget::CHandle::SendMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) const
{
    return m_pState ? Dispatch(m_pState, nMsg, wParam, lParam, true) : 0;
}

bool CCmdTarget::CHandle::PostMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) const
{
    return m_pState && Dispatch(m_pState, nMsg, wParam, lParam, false) != 0;
}

CCmdTarget::CCmdTarget()
{
    CMsgDispatcher::Get().Attach();
    m_handle.m_pState = std::make_shared<SCmdTargetState>(SCmdTargetState{this});
}

CCmdTarget::~CCmdTarget()
{
    auto& d = CMsgDispatcher::Get();
    std::lock_guard lock(d.m_mutex);
    m_handle.m_pState->pTarget = nullptr;
    // Release every caller still waiting on this target.
    for (auto it = d.m_queue.begin(); it != d.m_queue.end();) {
        if ((*it)->pTarget == m_handle.m_pState) {
            (*it)->bDone = true;
            it = d.m_queue.erase(it);
        } else {
            ++it;
        }
    }
    d.m_cvDone.notify_all();
}

LRESULT CCmdTarget::SendMessage(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    return m_handle.SendMessage(nMsg, wParam, lParam);
}

bool CCmdTarget::PostMessage(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    return m_handle.PostMessage(nMsg, wParam, lParam);
}

CCmdTarget::CHandle CCmdTarget::GetHandle() const
{
    return m_handle;
}

void KitServePendingMessages()
{
    CMsgDispatcher::Get().Serve();
}

void KitWakeWaiters()
{
    auto& d = CMsgDispatcher::Get();
    std::lock_guard lock(d.m_mutex);
    ++d.m_nWakeups;
    d.m_cvWork.notify_all();
}

bool KitWaitServing(std::chrono::milliseconds timeout, const std::function<bool()>& done)
{
    auto& d = CMsgDispatcher::Get();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Counted before done() is asked: a wake-up between the two must end
        // the wait below, not be mistaken for one that came before.
        unsigned nSeen;
        {
            std::lock_guard lock(d.m_mutex);
            nSeen = d.m_nWakeups;
        }
        d.Serve();
        if (done())
            return true;
        std::unique_lock lock(d.m_mutex);
        if (!d.m_queue.empty())
            continue;
        if (!d.m_cvWork.wait_until(lock, deadline, [&] { return d.m_nWakeups != nSeen; })) {
            lock.unlock();
            d.Serve();
            return done();
        }
    }
}
