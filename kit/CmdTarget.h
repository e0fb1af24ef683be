#pragma once
// Objects that live on one thread (the one running Qt's event loop) and take
// window-style messages from any thread. A message from another thread is
// queued to the owner's thread and, for SendMessage, the caller blocks until it
// has been handled: the synchronous notification a worker needs.
//
// The owner's thread must never wait for a worker without serving these calls,
// or a worker blocked in SendMessage deadlocks it; KitWaitServing is that wait.

#include <chrono>
#include <functional>
#include <memory>

#include "kit/KitTypes.h"
#include "kit/WinMacroGuard.h"

// The system's window-message calls of these names; the members below are the kit's.
#undef SendMessage
#undef PostMessage

class CMsgDispatcher;
struct SCmdTargetState;

class CCmdTarget
{
public:
    // A weak address for the target, safe to copy to and use from any thread:
    // once the target is gone, messages to it are dropped and return 0.
    class CHandle
    {
    public:
        CHandle() = default;
        LRESULT SendMessage(UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0) const;
        bool PostMessage(UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0) const;
        bool IsNull() const { return !m_pState; }

    private:
        friend class CCmdTarget;
        std::shared_ptr<SCmdTargetState> m_pState;
    };

    CCmdTarget();
    virtual ~CCmdTarget();
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    LRESULT SendMessage(UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    bool PostMessage(UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    CHandle GetHandle() const;

    // Runs on the owner's thread for every message.
    virtual LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) = 0;

private:
    CHandle m_handle;
};

// On the owner's thread: handle every message queued for this thread's targets.
void KitServePendingMessages();

// Between two events on any thread: if it is the owner's thread and workers'
// calls are queued, serve them now; otherwise nothing, cheaply. A burst of
// socket events (a fleet's grants, each starting a sender) would otherwise
// keep every sender that already runs waiting for its answer until the whole
// burst has been handled.
void KitServeQueuedCalls();

// On the owner's thread: wait up to `timeout` for `done` to become true, serving
// queued messages meanwhile. Returns done(). Wakes as soon as a message arrives
// or KitWakeWaiters is called.
bool KitWaitServing(std::chrono::milliseconds timeout, const std::function<bool()>& done);

// KitWaitServing for a wait a person may sit through (the dialog's wait for a
// stopped sender): on the main thread of a program with windows it also handles
// the thread's other events, user input and the window system's requests to
// close a window excepted, so the windows keep painting and Windows does not
// mark them "Not Responding" (it does after 5 seconds without the thread
// taking its messages), while a second click on Close or Send waits until
// this wait is over. Elsewhere it is KitWaitServing.
bool KitWaitServingResponsive(std::chrono::milliseconds timeout, const std::function<bool()>& done);

// From any thread: wake the owner's thread out of KitWaitServing to re-check.
void KitWakeWaiters();
