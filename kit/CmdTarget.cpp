#include "kit/CmdTarget.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include "kit/WakeSignal.h"

// One message on its way to the owner's thread. A synchronous caller sleeps on
// its own message's condition, so each answer wakes exactly the thread that
// asked. Both sides hold the message: the owner still signals it after the
// caller may have seen the answer. (No spinning wait here: with hundreds of
// senders on two CPUs, a waiter that yields in a loop costs more than sleeping.)
struct SQueuedMsg
{
    SQueuedMsg(std::shared_ptr<SCmdTargetState> pTarget_, UINT nMsg_, WPARAM wParam_, LPARAM lParam_,
               bool bSync_)
        : pTarget(std::move(pTarget_)), nMsg(nMsg_), wParam(wParam_), lParam(lParam_), bSync(bSync_)
    {
    }
    std::shared_ptr<SCmdTargetState> pTarget;
    UINT nMsg;
    WPARAM wParam;
    LPARAM lParam;
    bool bSync;
    LRESULT lResult = 0;
    std::mutex mutex;
    std::condition_variable cvDone;
    bool bDone = false; // guarded by mutex
};
using PQueuedMsg = std::shared_ptr<SQueuedMsg>;

// One per process: the program runs all its targets on the thread that runs Qt's
// event loop. A wake signal wakes that loop, so workers never call into Qt and
// the threaded core stays free of Qt's locking.
//
// The signal is given only when the owner's thread is neither awake for these
// messages already nor asleep in KitWaitServing: however many workers hand over
// at once, the owner pays for one wake-up and drains them all in one pass.
class CMsgDispatcher
{
public:
    static CMsgDispatcher& Get()
    {
        static CMsgDispatcher* s_p = new CMsgDispatcher; // lives to process exit
        return *s_p;
    }

    std::mutex m_mutex;
    std::condition_variable m_cvWork; // the owner's thread asleep in KitWaitServing
    std::deque<PQueuedMsg> m_queue;
    unsigned m_nWakeups = 0;
    // Set from the first message after a drain until the owner finds the
    // queue empty again: a message queued meanwhile needs no wake-up of its own.
    bool m_bWakePending = false;
    bool m_bOwnerWaiting = false;
    bool m_bSignalled = false; // a wake-up may be waiting
    // Set with every message queued, cleared when the owner takes the queue:
    // lets the owner look for work between two socket events without the mutex.
    std::atomic<bool> m_bQueued{false};

    bool IsOwnerThread() const { return std::this_thread::get_id() == m_owner; }

    // Called on the owner's thread whenever a target is made there.
    void Attach()
    {
        std::lock_guard lock(m_mutex);
        if (!m_bAttached) {
            m_bAttached = true;
            m_owner = std::this_thread::get_id();
            if (!m_wake.Open([this] { Serve(true); }))
                return; // no wake-ups: queued messages are still served by waits
        }
        // While the owner's thread serves, workers queue without a wake-up, so
        // it serves once more before any event loop of its own sleeps: a handler
        // that opens a nested loop (a message box) still has them served.
        if (!m_bHooked && m_wake.IsOpen() && IsOwnerThread()) {
            if (auto* pEvents = QAbstractEventDispatcher::instance()) {
                QObject::connect(pEvents, &QAbstractEventDispatcher::aboutToBlock, m_wake.GetContext(),
                                 [this] { Serve(); });
                m_bHooked = true;
            }
        }
    }

    enum class EWake
    {
        None,
        Waiter,
        Signal,
    };

    // Returns the wake-up the caller owes once it has let go of m_mutex: woken
    // with the mutex still held, the owner's thread would at once sleep again
    // on it, and a sender preempted there would keep the owner waiting.
    EWake Enqueue(PQueuedMsg pMsg) // m_mutex held
    {
        m_queue.push_back(std::move(pMsg));
        m_bQueued.store(true, std::memory_order_relaxed);
        if (m_bWakePending)
            return EWake::None;
        m_bWakePending = true;
        if (m_bOwnerWaiting) {
            ++m_nWakeups;
            return EWake::Waiter;
        }
        if (!m_wake.IsOpen())
            return EWake::None;
        m_bSignalled = true;
        return EWake::Signal;
    }

    // m_mutex not held. A signal that lands after the owner drained the last
    // one costs a spurious turn that finds the queue empty, nothing more.
    void Wake(EWake wake)
    {
        if (wake == EWake::Waiter) {
            m_cvWork.notify_one();
        } else if (wake == EWake::Signal) {
            m_wake.Signal();
        }
    }

    bool CountWakeup() // m_mutex held; true when the owner waits and needs the notify
    {
        ++m_nWakeups;
        return m_bOwnerWaiting;
    }

    // bFromSignal: called because the wake signal fired.
    void Serve(bool bFromSignal = false)
    {
        for (;;) {
            // The batch is a member, not a local: a handler that runs a nested
            // event loop serves the rest of it first, so the order holds.
            if (m_batch.empty()) {
                bool bDrain = bFromSignal;
                {
                    std::lock_guard lock(m_mutex);
                    m_batch.swap(m_queue);
                    m_bQueued.store(false, std::memory_order_relaxed);
                    // From here a new message needs a wake-up of its own.
                    if (m_batch.empty())
                        m_bWakePending = false;
                    bDrain = std::exchange(m_bSignalled, false) || bDrain;
                }
                bFromSignal = false;
                if (bDrain)
                    m_wake.Drain();
                if (m_batch.empty())
                    return;
            }
            const PQueuedMsg pMsg = std::move(m_batch.front());
            m_batch.pop_front();
            Deliver(*pMsg);
        }
    }

    void Deliver(SQueuedMsg& msg);
    // A target is going: answer every message still on its way to it.
    void Release(const std::shared_ptr<SCmdTargetState>& pState);
    static void Complete(SQueuedMsg& msg, LRESULT lResult);

private:
    std::thread::id m_owner;
    CWakeSignal m_wake;
    bool m_bAttached = false;
    bool m_bHooked = false;
    std::deque<PQueuedMsg> m_batch; // the owner's thread only
};

struct SCmdTargetState
{
    // Null once the target is gone. Written on the owner's thread only, under
    // the dispatcher's mutex; so the owner's thread may read it without.
    CCmdTarget* pTarget;
};

void CMsgDispatcher::Complete(SQueuedMsg& msg, LRESULT lResult)
{
    if (!msg.bSync)
        return;
    {
        std::lock_guard lock(msg.mutex);
        msg.lResult = lResult;
        msg.bDone = true;
    }
    // After the unlock, so that the woken caller does not block on the mutex
    // at once. Both sides hold the message, so it outlives this call.
    msg.cvDone.notify_one();
}

void CMsgDispatcher::Deliver(SQueuedMsg& msg)
{
    // Only the owner's thread clears pTarget, and this is that thread: it stays
    // valid through the call unless the call itself destroys the target.
    CCmdTarget* pTarget = msg.pTarget->pTarget;
    const LRESULT lResult = pTarget ? pTarget->WindowProc(msg.nMsg, msg.wParam, msg.lParam) : 0;
    Complete(msg, lResult);
}

void CMsgDispatcher::Release(const std::shared_ptr<SCmdTargetState>& pState)
{
    std::vector<PQueuedMsg> gone;
    {
        std::lock_guard lock(m_mutex);
        pState->pTarget = nullptr;
        for (auto* pQueue : {&m_queue, &m_batch}) {
            for (auto it = pQueue->begin(); it != pQueue->end();) {
                if ((*it)->pTarget == pState) {
                    gone.push_back(*it);
                    it = pQueue->erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    for (const PQueuedMsg& pMsg : gone)
        Complete(*pMsg, 0);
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
    auto pMsg = std::make_shared<SQueuedMsg>(pState, nMsg, wParam, lParam, bSync);
    CMsgDispatcher::EWake wake;
    {
        std::lock_guard lock(d.m_mutex);
        if (!pState->pTarget)
            return 0;
        wake = d.Enqueue(pMsg);
    }
    d.Wake(wake);
    if (!bSync)
        return 1;
    // The owner's answer wakes this thread and no other.
    std::unique_lock lock(pMsg->mutex);
    pMsg->cvDone.wait(lock, [&] { return pMsg->bDone; });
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
    CMsgDispatcher::Get().Release(m_handle.m_pState);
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

void KitServeQueuedCalls()
{
    auto& d = CMsgDispatcher::Get();
    if (d.m_bQueued.load(std::memory_order_relaxed) && d.IsOwnerThread())
        d.Serve();
}

void KitWakeWaiters()
{
    auto& d = CMsgDispatcher::Get();
    bool bNotify;
    {
        std::lock_guard lock(d.m_mutex);
        bNotify = d.CountWakeup();
    }
    if (bNotify)
        d.m_cvWork.notify_one();
}

namespace {
// How often a responsive wait takes the thread's own events.
constexpr std::chrono::milliseconds PUMP_EVERY{50};

// Holds back the window system's requests to close a window (the title bar's
// close button) while a responsive wait runs: they would reach the dialog's
// Close from inside the wait. A window closed by the program itself is let
// through.
class CCloseRequestFilter : public QObject
{
protected:
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        if (pEvent->type() != QEvent::Close || !pEvent->spontaneous())
            return false;
        pEvent->ignore();
        return true;
    }
};

bool WaitServing(std::chrono::milliseconds timeout, const std::function<bool()>& done, bool bPump)
{
    auto& d = CMsgDispatcher::Get();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto tPumped = std::chrono::steady_clock::now();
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
        if (bPump && std::chrono::steady_clock::now() - tPumped >= PUMP_EVERY) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            tPumped = std::chrono::steady_clock::now();
            continue;
        }
        std::unique_lock lock(d.m_mutex);
        if (!d.m_queue.empty())
            continue;
        d.m_bOwnerWaiting = true;
        const auto until = bPump ? std::min(deadline, tPumped + PUMP_EVERY) : deadline;
        const bool bWoken = d.m_cvWork.wait_until(lock, until, [&] { return d.m_nWakeups != nSeen; });
        d.m_bOwnerWaiting = false;
        if (!bWoken && (!bPump || std::chrono::steady_clock::now() >= deadline)) {
            lock.unlock();
            d.Serve();
            return done();
        }
    }
}
} // namespace

bool KitWaitServing(std::chrono::milliseconds timeout, const std::function<bool()>& done)
{
    return WaitServing(timeout, done, false);
}

bool KitWaitServingResponsive(std::chrono::milliseconds timeout, const std::function<bool()>& done)
{
    QCoreApplication* pApp = QCoreApplication::instance();
    const bool bPump =
        pApp && pApp->inherits("QGuiApplication") && QThread::currentThread() == pApp->thread();
    if (!bPump)
        return WaitServing(timeout, done, false);
    CCloseRequestFilter filter;
    pApp->installEventFilter(&filter);
    const bool bDone = WaitServing(timeout, done, true);
    pApp->removeEventFilter(&filter);
    return bDone;
}
