#include "kit/AsyncSocket.h"

#include <algorithm>

#include "kit/Fault.h"
#include "kit/win/WinApi.h"

#include <mstcpip.h>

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

void SetNoDelay(SOCKET s)
{
    // Small control messages (start, end, reboot) should not wait for Nagle.
    const BOOL bOne = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&bOne), sizeof bOne);
}
} // namespace

CAsyncSocket::CAsyncSocket() = default;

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
    if (!Adopt(static_cast<int>(s), lEvent)) {
        const int nError = t_nLastError;
        ::closesocket(s);
        t_nLastError = nError;
        return false;
    }
    return true;
}

bool CAsyncSocket::Adopt(int hSocket, long lEvent)
{
    const SOCKET s = AsSocket(hSocket);
    u_long nNonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nNonBlocking) != 0)
        return SetLastSocketError(), false;
    SetNoDelay(s);
    {
        std::lock_guard lock(m_fdMutex);
        m_hSocket = hSocket;
    }
    m_lEvent = lEvent;
    m_bReadEnded = false;
    m_bListening = false;
    m_pWatch = std::make_unique<CSocketWatch>(hSocket, static_cast<ISocketWatchSink&>(*this));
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
    // An MCU is never reached through the unspecified address; refused at once
    // as on every platform.
    if (sa.sin_addr.s_addr == htonl(INADDR_ANY))
        return SetError(WSAEADDRNOTAVAIL), false;
    // Completion, immediate or not, is reported through OnConnect. The
    // notifiers listen before the connect starts: the system reports its end
    // once, and only to whoever listens by then.
    m_bConnecting = true;
    EnableWrite(true);
    const int r = ::connect(AsSocket(m_hSocket), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    const int nError = r == 0 ? 0 : ::WSAGetLastError();
    if (r != 0 && nError != WSAEWOULDBLOCK) {
        m_bConnecting = false;
        EnableWrite(false);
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
    if (auto* pCapture = kit_detail::g_pSendCapture.load(std::memory_order_relaxed)) {
        const auto* p = static_cast<const std::uint8_t*>(pBuf);
        pCapture->insert(pCapture->end(), p, p + std::max(nLen, 0));
        return nLen;
    }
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
    ReleaseWatch();
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket >= 0) {
        // shutdown first wakes a sender waiting in WaitWritable at once.
        ::shutdown(AsSocket(m_hSocket), SD_BOTH);
        ::closesocket(AsSocket(m_hSocket));
        m_hSocket = -1;
    }
    m_bConnecting = false;
}

bool CAsyncSocket::SetKeepAlive(int nIdleSeconds, int nIntervalSeconds, int nProbes)
{
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket < 0)
        return SetError(WSAENOTSOCK), false;
    // Windows probes ten times (its fixed count since Vista) where the others
    // take a count: the connection is given up a little later, never sooner.
    (void)nProbes;
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(nIdleSeconds) * 1000;
    values.keepaliveinterval = static_cast<ULONG>(nIntervalSeconds) * 1000;
    DWORD nReturned = 0;
    if (::WSAIoctl(AsSocket(m_hSocket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &nReturned,
                   nullptr, nullptr) != 0)
        return SetLastSocketError(), false;
    return true;
}

bool CAsyncSocket::SetSendTimeout(unsigned nMilliseconds)
{
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket < 0)
        return SetError(WSAENOTSOCK), false;
    // TCP_MAXRT, in whole seconds (the system's default when 0 is asked).
    constexpr int TCP_MAXRT_OPTION = 5;
    const DWORD nSeconds = nMilliseconds == 0 ? 0 : (nMilliseconds + 999) / 1000;
    if (::setsockopt(AsSocket(m_hSocket), IPPROTO_TCP, TCP_MAXRT_OPTION,
                     reinterpret_cast<const char*>(&nSeconds), sizeof nSeconds) != 0)
        return SetLastSocketError(), false;
    return true;
}

bool CAsyncSocket::IsOpen() const
{
    return m_hSocket.load(std::memory_order_acquire) >= 0;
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
    if (m_pWatch)
        m_pWatch->EnableRead(bEnable && !m_bReadEnded && (m_lEvent & (FD_READ | FD_CLOSE)));
}

void CAsyncSocket::EnableWrite(bool bEnable)
{
    if (m_pWatch)
        m_pWatch->EnableWrite(bEnable);
}

void CAsyncSocket::ReleaseWatch()
{
    // The watch may go from within its own handler: it allows that.
    m_pWatch.reset();
}

void CAsyncSocket::EnterHandler(bool& bDestroyed)
{
    m_pbDestroyed = &bDestroyed;
    m_bInHandler = true;
}

void CAsyncSocket::LeaveHandler()
{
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

bool CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent, const char* pszSocketAddress)
{
    if (!Create(0, nSocketType, lEvent))
        return false;
    if (Bind(nSocketPort, pszSocketAddress))
        return true;
    const int nError = t_nLastError;
    Close();
    t_nLastError = nError;
    return false;
}

bool CAsyncSocket::Bind(UINT nSocketPort, const char* pszSocketAddress)
{
    if (!IsOpen())
        return SetError(WSAENOTSOCK), false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u_short>(nSocketPort));
    if (nSocketPort > 65535 ||
        (pszSocketAddress && ::inet_pton(AF_INET, pszSocketAddress, &sa.sin_addr) != 1))
        return SetError(WSAEINVAL), false;
    // SO_REUSEADDR means something else on Windows (taking over a port in use);
    // a port whose last connections linger binds again without it there.
    // SO_EXCLUSIVEADDRUSE keeps other programs from taking ours over.
    const BOOL bOne = TRUE;
    ::setsockopt(AsSocket(m_hSocket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&bOne),
                 sizeof bOne);
    if (::bind(AsSocket(m_hSocket), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return SetLastSocketError(), false;
    return true;
}

bool CAsyncSocket::Listen(int nConnectionBacklog)
{
    if (!IsOpen() || !m_pWatch)
        return SetError(WSAENOTSOCK), false;
    if (::listen(AsSocket(m_hSocket), nConnectionBacklog) != 0)
        return SetLastSocketError(), false;
    // On a listening socket "readable" means a connection waits, not data: the
    // read path's end-of-stream check would take it for a close.
    m_bListening = true;
    m_pWatch->EnableRead((m_lEvent & FD_ACCEPT) != 0);
    return true;
}

void CAsyncSocket::OnAcceptable()
{
    m_pWatch->EnableRead(false);
    bool bDestroyed = false;
    m_pbDestroyed = &bDestroyed;
    m_bAcceptCalled = false;
    OnAccept(0);
    if (bDestroyed)
        return;
    m_pbDestroyed = nullptr;
    if (m_bAcceptCalled && m_pWatch && IsOpen())
        m_pWatch->EnableRead(true);
}

bool CAsyncSocket::Accept(CAsyncSocket& rConnectedSocket)
{
    m_bAcceptCalled = true;
    if (!IsOpen())
        return SetError(WSAENOTSOCK), false;
    if (rConnectedSocket.IsOpen())
        return SetError(WSAEISCONN), false;
    const SOCKET s = ::accept(AsSocket(m_hSocket), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return SetLastSocketError(), false;
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // Windows cannot give the accepted connection another handle's number, so
    // the connected socket takes this one with notifiers of its own.
    if (!rConnectedSocket.Adopt(static_cast<int>(s), FD_READ | FD_WRITE | FD_OOB | FD_CLOSE)) {
        const int nError = t_nLastError;
        ::closesocket(s);
        t_nLastError = nError;
        return false;
    }
    rConnectedSocket.EnableRead(true);
    return true;
}

bool CAsyncSocket::GetName(bool bPeer, std::string& strAddress, UINT& nPort) const
{
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket < 0)
        return SetError(WSAENOTSOCK), false;
    sockaddr_in sa{};
    int nLen = sizeof sa;
    const int r = bPeer ? ::getpeername(AsSocket(m_hSocket), reinterpret_cast<sockaddr*>(&sa), &nLen)
                        : ::getsockname(AsSocket(m_hSocket), reinterpret_cast<sockaddr*>(&sa), &nLen);
    if (r != 0)
        return SetLastSocketError(), false;
    char sz[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sa.sin_addr, sz, sizeof sz);
    strAddress = sz;
    nPort = ntohs(sa.sin_port);
    return true;
}

bool CAsyncSocket::GetSockName(std::string& strAddress, UINT& nPort) const
{
    return GetName(false, strAddress, nPort);
}

bool CAsyncSocket::GetPeerName(std::string& strAddress, UINT& nPort) const
{
    return GetName(true, strAddress, nPort);
}

bool CAsyncSocket::ShutDown(int nHow)
{
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket < 0)
        return SetError(WSAENOTCONN), false;
    const int nSysHow = nHow == receives ? SD_RECEIVE : nHow == sends ? SD_SEND : SD_BOTH;
    if (::shutdown(AsSocket(m_hSocket), nSysHow) != 0)
        return SetLastSocketError(), false;
    return true;
}

void CAsyncSocket::Abort()
{
    ReleaseWatch();
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket >= 0) {
        // No shutdown first, unlike Close: a FIN before the reset would tell the
        // other end the stream ended cleanly.
        const linger lingerOpt{1, 0};
        ::setsockopt(AsSocket(m_hSocket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lingerOpt),
                     sizeof lingerOpt);
        ::closesocket(AsSocket(m_hSocket));
        m_hSocket = -1;
    }
    m_bConnecting = false;
}

void CAsyncSocket::OnAccept(int) {}

void CAsyncSocket::OnWatchWritable()
{
    EnableWrite(false);
    // Re-entered from a nested event loop: the pending connect stays marked by
    // m_bConnecting and is taken up once the running handler returns.
    if (m_bInHandler)
        return;

    bool bDestroyed = false;
    EnterHandler(bDestroyed);
    int nError = 0;
    int nLen = sizeof nError;
    if (::getsockopt(AsSocket(m_hSocket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&nError), &nLen) != 0)
        nError = ::WSAGetLastError();
    m_bConnecting = false;
    // A failed connect keeps its handle until the owner discards the socket,
    // but with no event left enabled it costs nothing meanwhile.
    if (m_lEvent & FD_CONNECT)
        OnConnect(nError);
    if (bDestroyed)
        return;
    if (nError == 0)
        m_bReadDeferred = true; // start reading once the handler is done
    LeaveHandler();
}

void CAsyncSocket::OnWatchReadable()
{
    if (m_bListening) {
        OnAcceptable();
        return;
    }
    EnableRead(false);
    // Re-entered from a nested event loop: replay once the handler returns.
    if (m_bInHandler) {
        m_bReadDeferred = true;
        return;
    }

    bool bDestroyed = false;
    EnterHandler(bDestroyed);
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
        // The next read event comes only after the handler has read; a handler
        // that leaves data unread is not called again in a loop.
        if (m_bReceiveCalled)
            m_bReadDeferred = true;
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
    LeaveHandler();
}
