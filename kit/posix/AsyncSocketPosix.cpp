#include "kit/AsyncSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kit/Fault.h"

namespace {
thread_local int t_nLastError = 0;

int SetError(int nErrno)
{
    t_nLastError =
        (nErrno == EAGAIN || nErrno == EWOULDBLOCK || nErrno == EINPROGRESS) ? WSAEWOULDBLOCK : nErrno;
    return -1;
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
        return SetError(EINVAL), false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return SetError(errno), false;
    if (nSocketPort != 0) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(nSocketPort));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            SetError(errno);
            ::close(fd);
            return false;
        }
    }
    const int one = 1;
    // Small control messages (start, end, reboot) should not wait for Nagle.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
        std::lock_guard lock(m_fdMutex);
        m_hSocket = fd;
    }
    m_lEvent = lEvent;
    m_bReadEnded = false;
    m_pWatch = std::make_unique<CSocketWatch>(fd, static_cast<ISocketWatchSink&>(*this));
    return true;
}

bool CAsyncSocket::Connect(const char* pszAddress, UINT nPort)
{
    int nFault;
    if (KitTakeFault(EFaultPoint::Connect, nFault))
        return SetError(nFault), false;
    if (!IsOpen())
        return SetError(EBADF), false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(nPort));
    if (!pszAddress || nPort > 65535 || ::inet_pton(AF_INET, pszAddress, &sa.sin_addr) != 1)
        return SetError(EINVAL), false;
    // Linux takes 0.0.0.0 for this machine; the platform this stands in for
    // refuses it at once, and an MCU is never reached that way.
    if (sa.sin_addr.s_addr == htonl(INADDR_ANY))
        return SetError(EADDRNOTAVAIL), false;
    const int r = ::connect(m_hSocket, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (r != 0 && errno != EINPROGRESS)
        return SetError(errno), false;
    // Completion, immediate or not, is reported through OnConnect once writable.
    m_bConnecting = true;
    EnableWrite(true);
    if (r == 0)
        return true;
    return SetError(EINPROGRESS), false;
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
        return SetError(ENOTCONN);
    // MSG_NOSIGNAL: a peer that has gone must never kill the process.
    const ssize_t r = ::send(m_hSocket, pBuf, static_cast<size_t>(nLen), MSG_NOSIGNAL | MSG_DONTWAIT);
    return r < 0 ? SetError(errno) : static_cast<int>(r);
}

int CAsyncSocket::Receive(void* pBuf, int nLen)
{
    m_bReceiveCalled = true;
    int nFault;
    if (KitTakeFault(EFaultPoint::Receive, nFault))
        return SetError(nFault);
    if (!IsOpen())
        return SetError(ENOTCONN);
    const ssize_t r = ::recv(m_hSocket, pBuf, static_cast<size_t>(nLen), MSG_DONTWAIT);
    if (r < 0)
        return SetError(errno);
    return static_cast<int>(r);
}

void CAsyncSocket::Close()
{
    ReleaseWatch();
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket >= 0) {
        // shutdown first wakes a sender waiting in WaitWritable at once.
        ::shutdown(m_hSocket, SHUT_RDWR);
        ::close(m_hSocket);
        m_hSocket = -1;
    }
    m_bConnecting = false;
}

bool CAsyncSocket::SetKeepAlive(int nIdleSeconds, int nIntervalSeconds, int nProbes)
{
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket < 0)
        return SetError(EBADF), false;
    const int one = 1;
    if (::setsockopt(m_hSocket, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0 ||
        ::setsockopt(m_hSocket, IPPROTO_TCP, TCP_KEEPIDLE, &nIdleSeconds, sizeof nIdleSeconds) != 0 ||
        ::setsockopt(m_hSocket, IPPROTO_TCP, TCP_KEEPINTVL, &nIntervalSeconds, sizeof nIntervalSeconds) !=
            0 ||
        ::setsockopt(m_hSocket, IPPROTO_TCP, TCP_KEEPCNT, &nProbes, sizeof nProbes) != 0)
        return SetError(errno), false;
    return true;
}

bool CAsyncSocket::SetSendTimeout(unsigned nMilliseconds)
{
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket < 0)
        return SetError(EBADF), false;
    if (::setsockopt(m_hSocket, IPPROTO_TCP, TCP_USER_TIMEOUT, &nMilliseconds, sizeof nMilliseconds) != 0)
        return SetError(errno), false;
    return true;
}

bool CAsyncSocket::IsOpen() const
{
    return m_hSocket.load(std::memory_order_acquire) >= 0;
}

void CAsyncSocket::WaitWritable(int nMaxMs)
{
    int fd;
    {
        std::lock_guard lock(m_fdMutex);
        fd = m_hSocket;
    }
    if (fd < 0)
        return;
    // If Close runs meanwhile, the shutdown ends this poll; if the number is
    // reused, the wait is merely cut short or bounded by nMaxMs.
    pollfd pfd{fd, POLLOUT, 0};
    ::poll(&pfd, 1, nMaxMs);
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
        return SetError(EBADF), false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(nSocketPort));
    if (nSocketPort > 65535 ||
        (pszSocketAddress && ::inet_pton(AF_INET, pszSocketAddress, &sa.sin_addr) != 1))
        return SetError(EINVAL), false;
    const int one = 1;
    ::setsockopt(m_hSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m_hSocket, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return SetError(errno), false;
    return true;
}

bool CAsyncSocket::Listen(int nConnectionBacklog)
{
    if (!IsOpen() || !m_pWatch)
        return SetError(EBADF), false;
    if (::listen(m_hSocket, nConnectionBacklog) != 0)
        return SetError(errno), false;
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
        return SetError(EBADF), false;
    if (rConnectedSocket.IsOpen())
        return SetError(EISCONN), false;
    const int fd = ::accept4(m_hSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return SetError(errno), false;
    if (!rConnectedSocket.Create(0, SOCK_STREAM_TYPE, FD_READ | FD_WRITE | FD_OOB | FD_CLOSE)) {
        const int nError = t_nLastError;
        ::close(fd);
        t_nLastError = nError;
        return false;
    }
    {
        // The connection takes over the descriptor number Create made, so the
        // notifiers Create set up serve it as they serve a connected client.
        std::lock_guard lock(rConnectedSocket.m_fdMutex);
        const int r = ::dup3(fd, rConnectedSocket.m_hSocket, O_CLOEXEC);
        const int nError = errno;
        ::close(fd);
        if (r < 0)
            return SetError(nError), false;
        const int one = 1;
        ::setsockopt(rConnectedSocket.m_hSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    rConnectedSocket.EnableRead(true);
    return true;
}

bool CAsyncSocket::GetName(bool bPeer, std::string& strAddress, UINT& nPort) const
{
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket < 0)
        return SetError(EBADF), false;
    sockaddr_in sa{};
    socklen_t nLen = sizeof sa;
    const int r = bPeer ? ::getpeername(m_hSocket, reinterpret_cast<sockaddr*>(&sa), &nLen)
                        : ::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&sa), &nLen);
    if (r != 0)
        return SetError(errno), false;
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
        return SetError(ENOTCONN), false;
    const int nSysHow = nHow == receives ? SHUT_RD : nHow == sends ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(m_hSocket, nSysHow) != 0)
        return SetError(errno), false;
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
        ::setsockopt(m_hSocket, SOL_SOCKET, SO_LINGER, &lingerOpt, sizeof lingerOpt);
        ::close(m_hSocket);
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
    socklen_t nLen = sizeof nError;
    if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &nError, &nLen) != 0)
        nError = errno;
    m_bConnecting = false;
    // A failed connect keeps its descriptor until the owner discards the
    // socket, but with no event left enabled it costs nothing meanwhile.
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
    const ssize_t r = IsOpen() ? ::recv(m_hSocket, &c, 1, MSG_PEEK | MSG_DONTWAIT) : -1;
    if (r > 0) {
        m_bReceiveCalled = false;
        if (m_lEvent & FD_READ)
            OnReceive(0);
        if (bDestroyed)
            return;
        // Like the platform this stands in for, the next read event comes
        // only after the handler has read; a handler that leaves data unread
        // is not called again in a loop.
        if (m_bReceiveCalled)
            m_bReadDeferred = true;
    } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        m_bReadDeferred = true;
    } else if (IsOpen()) {
        const int nError = r == 0 ? 0 : errno;
        m_bReadEnded = true;
        if (m_lEvent & FD_CLOSE)
            OnClose(nError);
        if (bDestroyed)
            return;
    }
    LeaveHandler();
}
