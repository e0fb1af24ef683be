#pragma once
// A worker thread with one lifecycle: started once, its end made known through
// HasEnded, joined by its owner.

#include <atomic>
#include <memory>
#include <thread>

class CKitThread
{
public:
    using Proc = unsigned (*)(void*);

    CKitThread() = default;
    // Joins an ended thread. One still running is refused (the process
    // aborts): abandoning a thread is a decision its owner states with Detach,
    // keeping alive everything the thread uses.
    ~CKitThread();
    CKitThread(const CKitThread&) = delete;
    CKitThread& operator=(const CKitThread&) = delete;

    // Runs proc(pArg) at once on a new thread; false with an error code if the
    // thread cannot be started.
    bool Begin(Proc proc, void* pArg, int* pError = nullptr);
    // True before Begin and once proc has returned.
    bool HasEnded() const { return m_pEnded->load(std::memory_order_acquire); }
    bool WasStarted() const { return m_thread.joinable(); }
    void Join();
    void Detach();

private:
    std::thread m_thread;
    // Shared with the thread, which marks it as it ends: a thread abandoned
    // with Detach may end after this object has gone.
    std::shared_ptr<std::atomic<bool>> m_pEnded = std::make_shared<std::atomic<bool>>(true);
};
