#pragma once
// A non-blocking IPv4 TCP socket whose connection-completed, data-readable and
// closed events arrive as virtual calls on the thread that made it, from Qt's
// event loop.
//
// Two Linux traps are handled here so that no caller has to: a socket whose peer
// has closed, or that has failed, stays readable for ever, so its read event is
// turned off once the end is seen instead of firing in a loop; and message boxes
// run nested event loops, so a notification never starts while a handler of the
// same socket is still running: it waits until that handler returns.

#include <memory>
#include <mutex>

#include "kit/CmdTarget.h"

class QSocketNotifier;

class CAsyncSocket : public CCmdTarget
{
public:
    enum : long
    {
        FD_READ = 0x01,
        FD_WRITE = 0x02,
        FD_OOB = 0x04,
        FD_ACCEPT = 0x08,
        FD_CONNECT = 0x10,
        FD_CLOSE = 0x20,
        FD_ALL_EVENTS = 0x3F,
    };
    static constexpr int SOCK_STREAM_TYPE = 1;

    CAsyncSocket();
    ~CAsyncSocket() override;

    bool Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM_TYPE, long lEvent = FD_ALL_EVENTS);
    // True on immediate success (OnConnect(0) still follows); otherwise false with
    // GetLastError() == WSAEWOULDBLOCK while the connect is under way.
    bool Connect(const char* pszAddress, UINT nPort);
    // Never waits. The count taken, or -1 with GetLastError(). Safe to call from a
    // worker thread while the owner's thread runs Close.
    int Send(const void* pBuf, int nLen);
    // The count received; 0 when the peer has closed; -1 with GetLastError().
    int Receive(void* pBuf, int nLen);
    virtual void Close();
    bool IsOpen() const;
    // Sleeps until the socket can take more bytes, or nMaxMs have passed, or the
    // socket is closed; for a sender's back-off after a refused send.
    void WaitWritable(int nMaxMs);

    // The error of this thread's last failed call.
    static int GetLastError();

    virtual void OnConnect(int nErrorCode);
    virtual void OnReceive(int nErrorCode);
    virtual void OnClose(int nErrorCode);

    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

private:
    enum class EEvent
    {
        Connect,
        Read
    };
    void OnActivated(EEvent event);
    void EnableRead(bool bEnable);
    void EnableWrite(bool bEnable);
    void ReleaseNotifiers();
    void WatchConnect(); // where the system may leave an event unreported
    static constexpr int CONNECT_POLL_MS = 100;

    mutable std::mutex m_fdMutex; // Send runs on the sender's thread; Close on ours
    int m_hSocket = -1;
    long m_lEvent = 0;
    bool m_bConnecting = false;
    bool m_bInHandler = false;
    bool m_bReceiveCalled = false;
    bool m_bReadEnded = false;
    bool m_bReadDeferred = false;
    bool* m_pbDestroyed = nullptr;
    QSocketNotifier* m_pReadNotifier = nullptr;
    QSocketNotifier* m_pWriteNotifier = nullptr;
};
