#include "kit/AsyncSocket.h"

#include <QSocketNotifier>
#include <QTimer>

#include "kit/Fault.h"
#include "kit/win/WinApi.h"

// Winsock has the would-block code natively; every other code is Winsock's own
// too, so the system's message table has a text for each.

namespace {
thread_local int t_nLastError = 0;

int SetError(int nError)
{
    t_nLastError = nError == WSAEINPROGRESS ? WSAEWOULDBLOCK : nError;
    return -1;
}

int SetLastSocketError()
{
    return SetError(::WSAGetLastError());
}

// Windows socket handles are kernel handles, which keep to 32 bits even in a
// 64-bit process, so the kit's int holds one.
SOCKET AsSocket(int h)
{
    return static_cast<SOCKET>(static_cast<unsigned int>(h));
}

// The socket layer is started once for the process and stays for its life.
bool StartWinsock()
{
    static const int s_nError = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (s_nError != 0)
        SetError(s_nError);
    return s_nError == 0;
}

// Whether the socket is ready for what it waits for, without waiting: the end
// of a connect (writable or failed), or something to read (data, the end of
// the stream, an error).
bool IsReady(SOCKET s, bool bConnecting)
{
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval now{0, 0};
    return ::select(0, bConnecting ? nullptr : &ready, bConnecting ? &ready : nullptr, &failed, &now) > 0;
}
} // namespace

CAsyncSocket::CAsyncSocket() = default;

// Some Winsock implementations (wine's among them) do not post every event:
// a refused connect or a reset connection may go unreported. So the socket
// also looks for itself a few times a second at whatever it is waiting for;
// where every event comes, this finds nothing the notifiers have not already
// delivered. The timer belongs to the read notifier and goes with it.
void CAsyncSocket::WatchConnect()
{
    if (!m_pReadNotifier)
        return;
    auto* pTimer = new QTimer(m_pReadNotifier);
    pTimer->setInterval(CONNECT_POLL_MS);
    QObject::connect(pTimer, &QTimer::timeout, pTimer, [this] {
        if (m_bInHandler || !IsOpen())
            return;
        const bool bWaitingForRead = m_pReadNotifier && m_pReadNotifier->isEnabled();
        if (!m_bConnecting && !bWaitingForRead)
            return;
        if (IsReady(AsSocket(m_hSocket), m_bConnecting))
            OnActivated(m_bConnecting ? EEvent::Connect : EEvent::Read);
    });
    pTimer->start();
}

CAsyncSocket::~CAsyncSocket()
{
    if (m_pbDestroyed)
        *m_pbDestroyed = true;
    CAsyncSocket::Close();
}

int CAsyncSocket::GetLastError()
{
    return t_nLastError;
}

bool CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent)
{
    int nFault;
    if (KitTakeFault(EFaultPoint::Socket, nFault))
        return SetError(nFault), false;
    if (nSocketType != SOCK_STREAM_TYPE || IsOpen())
        return SetError(WSAEINVAL), false;
    if (!StartWinsock())
        return false;
    // Not inherited: a child process must not keep the connection alive.
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return SetLastSocketError(), false;
    u_long nNonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nNonBlocking) != 0) {
        SetLastSocketError();
        ::closesocket(s);
        return false;
    }
    if (nSocketPort != 0) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<u_short>(nSocketPort));
        if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            SetLastSocketError();
            ::closesocket(s);
            return false;
        }
    }
    const BOOL bOne = TRUE;
    // Small control messages (start, end, reboot) should not wait for Nagle.
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&bOne), sizeof bOne);
    {
        std::lock_guard lock(m_fdMutex);
        m_hSocket = static_cast<int>(s);
    }
    m_lEvent = lEvent;
    m_bReadEnded = false;
    m_pReadNotifier = new QSocketNotifier(static_cast<qintptr>(s), QSocketNotifier::Read);
    m_pReadNotifier->setEnabled(false);
    QObject::connect(m_pReadNotifier, &QSocketNotifier::activated, m_pReadNotifier,
                     [this] { OnActivated(EEvent::Read); });
    m_pWriteNotifier = new QSocketNotifier(static_cast<qintptr>(s), QSocketNotifier::Write);
    m_pWriteNotifier->setEnabled(false);
    QObject::connect(m_pWriteNotifier, &QSocketNotifier::activated, m_pWriteNotifier,
                     [this] { OnActivated(EEvent::Connect); });
    WatchConnect();
    return true;
}

bool CAsyncSocket::Connect(const char* pszAddress, UINT nPort)
{
    int nFault;
    if (KitTakeFault(EFaultPoint::Connect, nFault))
        return SetError(nFault), false;
    if (!IsOpen())
        return SetError(WSAENOTSOCK), false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u_short>(nPort));
    if (!pszAddress || nPort > 65535 || ::inet_pton(AF_INET, pszAddress, &sa.sin_addr) != 1)
        return SetError(WSAEINVAL), false;
    // Completion, immediate or not, is reported through OnConnect. The
    // notifiers listen before the connect starts: the system reports its end
    // once, and only to whoever listens by then. A refused connect may come as
    // a close rather than as a connect event, so the read side listens too.
    m_bConnecting = true;
    EnableWrite(true);
    if (m_pReadNotifier)
        m_pReadNotifier->setEnabled(true);
    const int r = ::connect(AsSocket(m_hSocket), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    const int nError = r == 0 ? 0 : ::WSAGetLastError();
    if (r != 0 && nError != WSAEWOULDBLOCK) {
        m_bConnecting = false;
        EnableWrite(false);
        EnableRead(false);
        return SetError(nError), false;
    }
    if (r == 0)
        return true;
    return SetError(WSAEWOULDBLOCK), false;
}

int CAsyncSocket::Send(const void* pBuf, int nLen)
{
    int nFault;
    if (KitTakeFault(EFaultPoint::Send, nFault))
        return SetError(nFault);
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket < 0)
        return SetError(WSAENOTCONN);
    const int r = ::send(AsSocket(m_hSocket), static_cast<const char*>(pBuf), nLen, 0);
    return r == SOCKET_ERROR ? SetLastSocketError() : r;
}

int CAsyncSocket::Receive(void* pBuf, int nLen)
{
    m_bReceiveCalled = true;
    int nFault;
    if (KitTakeFault(EFaultPoint::Receive, nFault))
        return SetError(nFault);
    if (!IsOpen())
        return SetError(WSAENOTCONN);
    const int r = ::recv(AsSocket(m_hSocket), static_cast<char*>(pBuf), nLen, 0);
    return r == SOCKET_ERROR ? SetLastSocketError() : r;
}

void CAsyncSocket::Close()
{
    ReleaseNotifiers();
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket >= 0) {
        // shutdown first wakes a sender waiting in WaitWritable at once.
        ::shutdown(AsSocket(m_hSocket), SD_BOTH);
        ::closesocket(AsSocket(m_hSocket));
        m_hSocket = -1;
    }
    m_bConnecting = false;
}

bool CAsyncSocket::IsOpen() const
{
    std::lock_guard lock(m_fdMutex);
    return m_hSocket >= 0;
}

void CAsyncSocket::WaitWritable(int nMaxMs)
{
    int h;
    {
        std::lock_guard lock(m_fdMutex);
        h = m_hSocket;
    }
    if (h < 0)
        return;
    // If Close runs meanwhile, the wait ends early with an error; if the handle
    // is reused, the wait is merely cut short or bounded by nMaxMs.
    WSAPOLLFD pfd{};
    pfd.fd = AsSocket(h);
    pfd.events = POLLWRNORM;
    ::WSAPoll(&pfd, 1, nMaxMs);
}

void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnClose(int) {}
LRESULT CAsyncSocket::WindowProc(UINT, WPARAM, LPARAM)
{
    return 0;
}

void CAsyncSocket::EnableRead(bool bEnable)
{
    if (m_pReadNotifier)
        m_pReadNotifier->setEnabled(bEnable && !m_bReadEnded && (m_lEvent & (FD_READ | FD_CLOSE)));
}

void CAsyncSocket::EnableWrite(bool bEnable)
{
    if (m_pWriteNotifier)
        m_pWriteNotifier->setEnabled(bEnable);
}

void CAsyncSocket::ReleaseNotifiers()
{
    // deleteLater: Close may run inside one of these notifiers' own handlers.
    for (QSocketNotifier** pp : {&m_pReadNotifier, &m_pWriteNotifier}) {
        if (*pp) {
            (*pp)->setEnabled(false);
            (*pp)->deleteLater();
            *pp = nullptr;
        }
    }
}

void CAsyncSocket::OnActivated(EEvent event)
{
    if (m_bConnecting && event == EEvent::Read) {
        EnableRead(false);
        event = EEvent::Connect;
    }
    if (event == EEvent::Connect)
        EnableWrite(false);
    else
        EnableRead(false);

    if (m_bInHandler) {
        // Re-entered from a nested event loop: replay once the handler returns.
        // (A pending connect stays marked by m_bConnecting.)
        if (event == EEvent::Read)
            m_bReadDeferred = true;
        return;
    }

    bool bDestroyed = false;
    m_pbDestroyed = &bDestroyed;
    m_bInHandler = true;

    if (event == EEvent::Connect) {
        int nError = 0;
        int nLen = sizeof nError;
        if (::getsockopt(AsSocket(m_hSocket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&nError),
                         &nLen) != 0)
            nError = ::WSAGetLastError();
        m_bConnecting = false;
        // A failed connect keeps its handle until the owner discards the
        // socket, but with no event left enabled it costs nothing meanwhile.
        if (m_lEvent & FD_CONNECT)
            OnConnect(nError);
        if (bDestroyed)
            return;
        if (nError == 0)
            m_bReadDeferred = true; // start reading once the handler is done
    } else {
        // A peek tells data from an end of stream without consuming anything.
        char c;
        const int r = IsOpen() ? ::recv(AsSocket(m_hSocket), &c, 1, MSG_PEEK) : SOCKET_ERROR;
        const int nPeekError = r == SOCKET_ERROR ? ::WSAGetLastError() : 0;
        if (r > 0) {
            m_bReceiveCalled = false;
            if (m_lEvent & FD_READ)
                OnReceive(0);
            if (bDestroyed)
                return;
            // The next read event comes only after the handler has read; a
            // handler that leaves data unread is not called again in a loop.
            if (m_bReceiveCalled)
                m_bReadDeferred = true;
            // The system tells of the end of the stream once; if that came
            // while this handler ran, it is seen here or never.
            if (m_bReceiveCalled && IsOpen()) {
                const int rAfter = ::recv(AsSocket(m_hSocket), &c, 1, MSG_PEEK);
                const int nAfterError = rAfter == SOCKET_ERROR ? ::WSAGetLastError() : 0;
                if (rAfter == 0 ||
                    (rAfter == SOCKET_ERROR && nAfterError != WSAEWOULDBLOCK && nAfterError != WSAEINTR)) {
                    m_bReadDeferred = false;
                    m_bReadEnded = true;
                    if (m_lEvent & FD_CLOSE)
                        OnClose(nAfterError);
                    if (bDestroyed)
                        return;
                }
            }
        } else if (r == SOCKET_ERROR && (nPeekError == WSAEWOULDBLOCK || nPeekError == WSAEINTR)) {
            m_bReadDeferred = true;
        } else if (IsOpen()) {
            const int nError = r == 0 ? 0 : nPeekError;
            m_bReadEnded = true;
            if (m_lEvent & FD_CLOSE)
                OnClose(nError);
            if (bDestroyed)
                return;
        }
    }

    m_bInHandler = false;
    m_pbDestroyed = nullptr;
    if (!IsOpen())
        return;
    if (m_bConnecting)
        EnableWrite(true);
    if (m_bReadDeferred) {
        m_bReadDeferred = false;
        EnableRead(true);
    }
}
