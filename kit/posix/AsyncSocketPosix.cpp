#include "kit/AsyncSocketNative.h"

#include <arpa/inet.h>
#include <cerrno>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

// The cap on the retransmission back-off, from Linux 6.15; older headers lack it.
#ifndef TCP_RTO_MAX_MS
#define TCP_RTO_MAX_MS 44
#endif

namespace kit_native {
const SSocketCodes SOCKET_CODES = {
    .nNotSocket = EBADF,
    .nNotConnected = ENOTCONN,
    .nIsConnected = EISCONN,
    .nInvalid = EINVAL,
    .nAddressNotAvailable = EADDRNOTAVAIL,
    .nInterrupted = EINTR,
    .nTimedOut = ETIMEDOUT,
    .nKeepAliveGaveUp = ETIMEDOUT,
};

const int KEEPALIVE_FIXED_PROBES = 0;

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

int SocketSetKeepAlive(int hSocket, unsigned nIdleMs, unsigned nIntervalMs, int nProbes)
{
    // Whole seconds, at least one.
    const int one = 1;
    const int nIdle = static_cast<int>(std::max(1u, nIdleMs / 1000));
    const int nInterval = static_cast<int>(std::max(1u, nIntervalMs / 1000));
    if (::setsockopt(hSocket, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0 ||
        ::setsockopt(hSocket, IPPROTO_TCP, TCP_KEEPIDLE, &nIdle, sizeof nIdle) != 0 ||
        ::setsockopt(hSocket, IPPROTO_TCP, TCP_KEEPINTVL, &nInterval, sizeof nInterval) != 0 ||
        ::setsockopt(hSocket, IPPROTO_TCP, TCP_KEEPCNT, &nProbes, sizeof nProbes) != 0)
        return errno;
    return 0;
}

int SocketSetSilenceLimits(int hSocket, unsigned, unsigned nProbeGapMs)
{
    // A shut window is probed with the retransmission back-off, which grows to
    // two minutes: an answered probe would then come later than the bound. The
    // kernel takes 1 s to 120 s; older kernels refuse the option, and a
    // vanished MCU that had shut its window is then noticed at the first
    // unanswered probe after the bound.
    const int nGap = static_cast<int>(std::clamp(nProbeGapMs, 1000u, 120000u));
    return Result(::setsockopt(hSocket, IPPROTO_TCP, TCP_RTO_MAX_MS, &nGap, sizeof nGap));
}

int SocketReadHearing(int hSocket, SPeerHearing& hearing)
{
    tcp_info info{};
    socklen_t nLen = sizeof info;
    if (::getsockopt(hSocket, IPPROTO_TCP, TCP_INFO, &info, &nLen) != 0)
        return errno;
    int nNotSent = 0;
    if (::ioctl(hSocket, SIOCOUTQNSD, &nNotSent) != 0)
        return errno;
    const bool bConnected = info.tcpi_state == TCP_ESTABLISHED;
    hearing = {};
    // Every segment from the peer carries an acknowledgement, the answers to
    // window and keepalive probes included: this is the time since anything at
    // all came back.
    hearing.bSilenceKnown = bConnected;
    hearing.nSilentMs = info.tcpi_last_ack_recv;
    hearing.bDataUnacknowledged = bConnected && info.tcpi_unacked > 0;
    // Counts window probes (and, where they leave the machine, keepalive
    // probes) since the peer's last answer.
    hearing.bProbeUnanswered = bConnected && info.tcpi_probes > 0;
    hearing.bIdle = bConnected && info.tcpi_unacked == 0 && nNotSent == 0;
    return 0;
}

int SocketReadAcknowledged(int hSocket, std::uint64_t nHanded, std::uint64_t& nAcked)
{
    // SIOCOUTQ counts what is queued and not yet acknowledged, sent or not:
    // exact on every kernel, where tcp_info's byte counters are missing from
    // older C headers and <linux/tcp.h> cannot stand beside <netinet/tcp.h>.
    // A FIN queued after a shutdown counts one more.
    int nQueued = 0;
    if (::ioctl(hSocket, SIOCOUTQ, &nQueued) != 0)
        return errno;
    nAcked = nHanded - std::min<std::uint64_t>(nHanded, static_cast<std::uint64_t>(std::max(nQueued, 0)));
    return 0;
}

int SocketSetReceiveBuffer(int hSocket, int nBytes, int& nHeld)
{
    // Linux holds twice what is asked, the rest for its own bookkeeping.
    if (::setsockopt(hSocket, SOL_SOCKET, SO_RCVBUF, &nBytes, sizeof nBytes) != 0)
        return errno;
    socklen_t nLen = sizeof nHeld;
    return Result(::getsockopt(hSocket, SOL_SOCKET, SO_RCVBUF, &nHeld, &nLen));
}

void SocketWaitWritable(int hSocket, int nMaxMs)
{
    pollfd pfd{hSocket, POLLOUT, 0};
    ::poll(&pfd, 1, nMaxMs);
}
} // namespace kit_native
