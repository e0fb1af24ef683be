#pragma once
// A non-blocking IPv4 TCP socket whose connection-completed, data-readable and
// closed events arrive as virtual calls on the thread that made it, from Qt's
// event loop.
//
// Two traps are handled here so that no caller has to: a socket whose peer has
// closed, or that has failed, stays readable for ever (on Linux), so its read
// event is turned off once the end is seen instead of firing in a loop; and
// message boxes run nested event loops, so a notification never starts while a
// handler of the same socket is still running: it waits until that handler
// returns. kit/AsyncSocket.cpp holds these rules once for every system; each
// system's calls are behind kit/AsyncSocketNative.h.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kit/CmdTarget.h"
#include "kit/SocketWatch.h"
#include "kit/WinMacroGuard.h"

// Winsock's event bits of these names have the same values, all but
// FD_ALL_EVENTS, which there counts events this socket never reports.
#undef FD_READ
#undef FD_WRITE
#undef FD_OOB
#undef FD_ACCEPT
#undef FD_CONNECT
#undef FD_CLOSE
#undef FD_ALL_EVENTS

class CSocketWatch;
class CPeerWatch;

class CAsyncSocket : public CCmdTarget, private ISocketWatchSink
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
    // GetLastError() == WSAEWOULDBLOCK while the connect is under way. The
    // address is spelt as kit/IPv4Text.h reads it (or refused as invalid); the
    // unspecified address 0.0.0.0 is refused at once (EADDRNOTAVAIL).
    bool Connect(const char* pszAddress, UINT nPort);
    // Never waits. The count taken, or -1 with GetLastError(). Safe to call from a
    // worker thread while the owner's thread runs Close.
    int Send(const void* pBuf, int nLen);
    // The count received; 0 when the peer has closed; -1 with GetLastError().
    // Called outside OnReceive (from a timer), it turns the read event back on.
    int Receive(void* pBuf, int nLen);
    virtual void Close();
    bool IsOpen() const;
    // The peer watch. A peer that vanishes without closing (power cut, cable)
    // would otherwise leave a waiting connection open for ever. Once nothing
    // at all has come back from the peer -- no acknowledgement, no answer to
    // a window or keepalive probe -- for tBound while it had something to
    // answer, the connection is shut down and reported as the system reports
    // its own give-up: OnClose, or OnConnect for a connect not completed
    // within tBound, with the system's timed-out code. A peer that answers but
    // takes no data is never given up. Keepalive and the system's own limits
    // are set to the same bound (kit/PeerWatch.h has the rule). Takes effect
    // at Create, so that it covers the connect, or at once on an open socket;
    // zero turns it off.
    void WatchPeer(std::chrono::milliseconds tBound);
    // A code a connection ends with once its peer has vanished: the watch's
    // own, or the one of the system's keepalive where that differs.
    static bool IsPeerVanishedError(int nCode);
    // What the system took of the watch on this socket: keepalive, its own
    // limits (kit/AsyncSocketNative.h), and whether it tells anything of the
    // peer's answers now. For tests and the record of what a system offers.
    struct SPeerWatchReport
    {
        bool bArmed = false;
        bool bKeepAlive = false;
        bool bLimits = false;
        bool bHearing = false;
    };
    SPeerWatchReport GetPeerWatchReport() const;
    // Sleeps until the socket can take more bytes, or nMaxMs have passed, or the
    // socket is closed; for a sender's back-off after a refused send.
    void WaitWritable(int nMaxMs);

    // How far the peer has come with what this socket sent: the bytes Send has
    // taken, and of those the bytes the peer's TCP has acknowledged (held by
    // it, its receive buffer included, whether or not its program has read
    // them yet). nAcked is unknown where the system cannot tell (Windows
    // before 10 1703, wine). One cheap query; any thread. Once closed, the
    // last reading, taken as the descriptor closed.
    struct SSendCount
    {
        std::uint64_t nHanded = 0;
        bool bAckedKnown = false;
        std::uint64_t nAcked = 0;
    };
    SSendCount ReadSendCount();
    // Input that waits unread is handled now, as its notification would
    // handle it (OnReceive, or OnClose at the end of the stream): for a
    // timer that is about to decide that nothing came, when its own process
    // may have been stopped and its notifications not yet delivered. Does
    // nothing while a handler of this socket runs.
    void HandleWaitingInput();
    // The system's receive buffer for this socket (and, on a listener, for
    // the connections it accepts), asked for before Listen or Connect; the
    // size the system then holds, or 0 where it refuses.
    int SetReceiveBuffer(int nBytes);

    // --- the listening side ---
    enum
    {
        receives = 0,
        sends = 1,
        both = 2,
    };
    // Create, then Bind to pszSocketAddress:nSocketPort; port 0 picks a free port.
    bool Create(UINT nSocketPort, int nSocketType, long lEvent, const char* pszSocketAddress);
    // An IPv4 address spelt as kit/IPv4Text.h reads it, or every address when
    // null. A port whose
    // last connections still linger can be bound again at once.
    bool Bind(UINT nSocketPort, const char* pszSocketAddress = nullptr);
    // From now on OnAccept(0) announces each connection that waits.
    bool Listen(int nConnectionBacklog = 5);
    // Takes one waiting connection into rConnectedSocket, which must not be
    // open: it then reads like a socket that has connected. False with
    // GetLastError() (WSAEWOULDBLOCK when none waits). Like the platform this
    // stands in for, the next OnAccept comes only after the handler called Accept.
    virtual bool Accept(CAsyncSocket& rConnectedSocket);
    // On a listening socket: whether OnAccept announces waiting connections
    // (lEvent holds FD_ACCEPT) or they wait unannounced in the backlog, as
    // when the descriptors have run out and a retry would only spin.
    bool AsyncSelect(long lEvent);
    bool GetSockName(std::string& strAddress, UINT& nPort) const;
    bool GetPeerName(std::string& strAddress, UINT& nPort) const;
    // ShutDown(sends) sends a FIN while the socket still reads.
    bool ShutDown(int nHow = sends);
    // Closes at once with a reset instead of a FIN, dropping unsent bytes.
    void Abort();

    // The error of this thread's last failed call.
    static int GetLastError();

    virtual void OnConnect(int nErrorCode);
    virtual void OnReceive(int nErrorCode);
    virtual void OnClose(int nErrorCode);
    virtual void OnAccept(int nErrorCode);

    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

private:
    // Writable serves only the connect; readable data and the end of the stream.
    void OnWatchWritable() override;
    void OnWatchConnectFailed(int nError) override;
    void FinishConnect(int nError);
    void OnWatchReadable() override;
    void EnterHandler(bool& bDestroyed);
    void LeaveHandler();
    void EnableRead(bool bEnable);
    void EnableWrite(bool bEnable);
    void ReleaseWatch();
    void OnAcceptable();
    bool GetName(bool bPeer, std::string& strAddress, UINT& nPort) const;
    // Takes over a handle the system has just made, a new socket or an
    // accepted connection, with a fresh state and watch of its own.
    void Adopt(int hSocket, long lEvent);
    // The peer watch on the open handle: the system's options and the tick.
    void ArmPeerWatch();
    void StartPeerWatch();
    void StopPeerWatch();
    void OnPeerWatchTick();
    void GiveUpPeer();
    void ReleasePeerWatch();
    // Under m_fdMutex, on the open handle.
    void TakeLastSendCount();

    mutable std::mutex m_fdMutex; // Send runs on the sender's thread; Close on ours
    // Written under m_fdMutex; read without it where a moment's snapshot is
    // enough (IsOpen), so that the owner's checks never wait for a sender's
    // send in progress.
    std::atomic<int> m_hSocket{-1};
    std::uint64_t m_nHanded = 0; // under m_fdMutex: every byte Send took
    SSendCount m_lastSendCount;  // under m_fdMutex: the reading as the descriptor closed
    long m_lEvent = 0;
    bool m_bConnecting = false;
    bool m_bInHandler = false;
    bool m_bReceiveCalled = false;
    bool m_bReadEnded = false;
    bool m_bReadDeferred = false;
    bool m_bAcceptCalled = false;
    bool m_bListening = false;
    bool m_bInPeerTick = false; // the watch's verdict is being reported
    bool* m_pbDestroyed = nullptr;
    std::unique_ptr<CSocketWatch> m_pWatch;
    std::chrono::milliseconds m_tPeerWatchBound{0};
    std::unique_ptr<CPeerWatch> m_pPeerWatch;
};
