#pragma once
// Wakes one thread's Qt event loop from any thread without calling into Qt:
// a pipe on Linux, an event handle on Windows. Workers only signal; the owner
// of the loop is called back from it.

#include <cstdint>
#include <functional>

class QObject;

class CWakeSignal
{
public:
    // Watches from the calling thread's event loop, where onWake will run.
    // False when the system refused (no wake-ups then).
    bool Open(std::function<void()> onWake);
    bool IsOpen() const { return m_pContext != nullptr; }
    // The object the watch belongs to, as a context for connections that
    // should live as long as it.
    QObject* GetContext() const { return m_pContext; }
    // Any thread.
    void Signal();
    // The owner's thread: forgets the signals given so far.
    void Drain();

private:
    std::intptr_t m_hRead = -1;  // what the loop watches
    std::intptr_t m_hWrite = -1; // what Signal sets
    QObject* m_pContext = nullptr;
};
