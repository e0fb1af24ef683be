#include "kit/AsyncSocketNative.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kit_native {
const SSocketCodes SOCKET_CODES = {
    .nNotSocket = EBADF,
    .nNotConnected = ENOTCONN,
    .nIsConnected = EISCONN,
    .nInvalid = EINVAL,
    .nAddressNotAvailable = EADDRNOTAVAIL,
    .nInterrupted = EINTR,
};

namespace {
sockaddr_in Ipv4(std::uint32_t nAddress, UINT nPort)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(nAddress);
    sa.sin_port = htons(static_cast<std::uint16_t>(nPort));
    return sa;
}

int Result(int r)
{
    return r == 0 ? 0 : errno;
}
} // namespace

int SocketKitError(int nSystemError)
{
    return nSystemError == EAGAIN || nSystemError == EWOULDBLOCK || nSystemError == EINPROGRESS
               ? WSAEWOULDBLOCK
               : nSystemError;
}

bool SocketParseAddress(const char* pszAddress, std::uint32_t& nAddress)
{
    in_addr addr{};
    if (::inet_pton(AF_INET, pszAddress, &addr) != 1)
        return false;
    nAddress = ntohl(addr.s_addr);
    return true;
}

int SocketOpen(int& hSocket)
{
    hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return hSocket < 0 ? errno : 0;
}

int SocketBind(int hSocket, std::uint32_t nAddress, UINT nPort, bool bReuse)
{
    if (bReuse) {
        const int one = 1;
        ::setsockopt(hSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    const sockaddr_in sa = Ipv4(nAddress, nPort);
    return Result(::bind(hSocket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa));
}

void SocketSetNoDelay(int hSocket)
{
    const int one = 1;
    ::setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int SocketConnect(int hSocket, std::uint32_t nAddress, UINT nPort)
{
    const sockaddr_in sa = Ipv4(nAddress, nPort);
    if (::connect(hSocket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return 0;
    return errno == EINPROGRESS ? WSAEWOULDBLOCK : errno;
}

int SocketPendingError(int hSocket)
{
    int nError = 0;
    socklen_t nLen = sizeof nError;
    if (::getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &nError, &nLen) != 0)
        return errno;
    return nError;
}

int SocketListen(int hSocket, int nBacklog)
{
    return Result(::listen(hSocket, nBacklog));
}

int SocketAccept(int hListener, int& hConnection)
{
    hConnection = ::accept4(hListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return hConnection < 0 ? errno : 0;
}

int SocketGetName(int hSocket, bool bPeer, std::uint32_t& nAddress, UINT& nPort)
{
    sockaddr_in sa{};
    socklen_t nLen = sizeof sa;
    const int r = bPeer ? ::getpeername(hSocket, reinterpret_cast<sockaddr*>(&sa), &nLen)
                        : ::getsockname(hSocket, reinterpret_cast<sockaddr*>(&sa), &nLen);
    if (r != 0)
        return errno;
    nAddress = ntohl(sa.sin_addr.s_addr);
    nPort = ntohs(sa.sin_port);
    return 0;
}

int SocketSend(int hSocket, const void* pBuf, int nLen, int& nSent)
{
    // MSG_NOSIGNAL: a peer that has gone must never kill the process.
    const ssize_t r = ::send(hSocket, pBuf, static_cast<size_t>(nLen), MSG_NOSIGNAL | MSG_DONTWAIT);
    nSent = static_cast<int>(r);
    return r < 0 ? errno : 0;
}

int SocketReceive(int hSocket, void* pBuf, int nLen, int& nReceived)
{
    const ssize_t r = ::recv(hSocket, pBuf, static_cast<size_t>(nLen), MSG_DONTWAIT);
    nReceived = static_cast<int>(r);
    return r < 0 ? errno : 0;
}

int SocketPeek(int hSocket, int& nSeen)
{
    char c;
    const ssize_t r = ::recv(hSocket, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    nSeen = static_cast<int>(r);
    return r < 0 ? errno : 0;
}

int SocketShutDown(int hSocket, EShutDown how)
{
    const int nHow = how == EShutDown::Receives ? SHUT_RD : how == EShutDown::Sends ? SHUT_WR : SHUT_RDWR;
    return Result(::shutdown(hSocket, nHow));
}

void SocketClose(int hSocket)
{
    ::shutdown(hSocket, SHUT_RDWR);
    ::close(hSocket);
}

void SocketAbort(int hSocket)
{
    const linger lingerOpt{1, 0};
    ::setsockopt(hSocket, SOL_SOCKET, SO_LINGER, &lingerOpt, sizeof lingerOpt);
    ::close(hSocket);
}

int SocketSetKeepAlive(int hSocket, int nIdleSeconds, int nIntervalSeconds, int nProbes)
{
    const int one = 1;
    if (::setsockopt(hSocket, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0 ||
        ::setsockopt(hSocket, IPPROTO_TCP, TCP_KEEPIDLE, &nIdleSeconds, sizeof nIdleSeconds) != 0 ||
        ::setsockopt(hSocket, IPPROTO_TCP, TCP_KEEPINTVL, &nIntervalSeconds, sizeof nIntervalSeconds) != 0 ||
        ::setsockopt(hSocket, IPPROTO_TCP, TCP_KEEPCNT, &nProbes, sizeof nProbes) != 0)
        return errno;
    return 0;
}

int SocketSetSendTimeout(int hSocket, unsigned nMilliseconds)
{
    return Result(::setsockopt(hSocket, IPPROTO_TCP, TCP_USER_TIMEOUT, &nMilliseconds, sizeof nMilliseconds));
}

void SocketWaitWritable(int hSocket, int nMaxMs)
{
    pollfd pfd{hSocket, POLLOUT, 0};
    ::poll(&pfd, 1, nMaxMs);
}
} // namespace kit_native
