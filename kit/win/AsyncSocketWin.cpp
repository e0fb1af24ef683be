#include "kit/AsyncSocketNative.h"

#include "kit/win/WinApi.h"

#include <mstcpip.h>

#include <algorithm>

// Winsock has the would-block code natively; every other code is Winsock's own
// too, so the system's message table has a text for each.

namespace kit_native {
const SSocketCodes SOCKET_CODES = {
    .nNotSocket = WSAENOTSOCK,
    .nNotConnected = WSAENOTCONN,
    .nIsConnected = WSAEISCONN,
    .nInvalid = WSAEINVAL,
    .nAddressNotAvailable = WSAEADDRNOTAVAIL,
    .nInterrupted = WSAEINTR,
    .nTimedOut = WSAETIMEDOUT,
    // What Windows reports when its keepalive gives a connection up.
    .nKeepAliveGaveUp = WSAENETRESET,
};

// Windows probes ten times (its fixed count since Vista; SIO_KEEPALIVE_VALS
// takes none).
const int KEEPALIVE_FIXED_PROBES = 10;

namespace {
// Windows socket handles are kernel handles, which keep to 32 bits even in a
// 64-bit process, so the kit's int holds one.
SOCKET AsSocket(int h)
{
    return static_cast<SOCKET>(static_cast<unsigned int>(h));
}

sockaddr_in Ipv4(std::uint32_t nAddress, UINT nPort)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(nAddress);
    sa.sin_port = htons(static_cast<u_short>(nPort));
    return sa;
}

int Result(int r)
{
    return r == 0 ? 0 : ::WSAGetLastError();
}

// The socket layer is started once for the process and stays for its life.
int StartWinsock()
{
    static const int s_nError = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return s_nError;
}

// A fresh handle made non-blocking, or closed if it cannot be.
int MakeNonBlocking(SOCKET s, int& hSocket)
{
    u_long nNonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nNonBlocking) != 0) {
        const int nError = ::WSAGetLastError();
        ::closesocket(s);
        return nError;
    }
    hSocket = static_cast<int>(s);
    return 0;
}
} // namespace

int SocketKitError(int nSystemError)
{
    return nSystemError == WSAEINPROGRESS ? WSAEWOULDBLOCK : nSystemError;
}

int SocketOpen(int& hSocket)
{
    if (const int nError = StartWinsock())
        return nError;
    // Not inherited: a child process must not keep the connection alive.
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return ::WSAGetLastError();
    return MakeNonBlocking(s, hSocket);
}

int SocketBind(int hSocket, std::uint32_t nAddress, UINT nPort, bool bReuse)
{
    if (bReuse) {
        // SO_REUSEADDR means something else on Windows: it lets a socket take
        // over a port another socket is bound to. SO_EXCLUSIVEADDRUSE keeps
        // other sockets from binding ours, at a price: the port cannot be
        // bound again while connections the old listener accepted are still
        // active (docs/windows.md).
        const BOOL bOne = TRUE;
        ::setsockopt(AsSocket(hSocket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&bOne),
                     sizeof bOne);
    }
    const sockaddr_in sa = Ipv4(nAddress, nPort);
    return Result(::bind(AsSocket(hSocket), reinterpret_cast<const sockaddr*>(&sa), sizeof sa));
}

void SocketSetNoDelay(int hSocket)
{
    const BOOL bOne = TRUE;
    ::setsockopt(AsSocket(hSocket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&bOne),
                 sizeof bOne);
}

int SocketConnect(int hSocket, std::uint32_t nAddress, UINT nPort)
{
    const sockaddr_in sa = Ipv4(nAddress, nPort);
    return Result(::connect(AsSocket(hSocket), reinterpret_cast<const sockaddr*>(&sa), sizeof sa));
}

int SocketPendingError(int hSocket)
{
    int nError = 0;
    int nLen = sizeof nError;
    if (::getsockopt(AsSocket(hSocket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&nError), &nLen) != 0)
        return ::WSAGetLastError();
    return nError;
}

int SocketListen(int hSocket, int nBacklog)
{
    return Result(::listen(AsSocket(hSocket), nBacklog));
}

int SocketAccept(int hListener, int& hConnection)
{
    const SOCKET s = ::accept(AsSocket(hListener), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return ::WSAGetLastError();
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return MakeNonBlocking(s, hConnection);
}

int SocketGetName(int hSocket, bool bPeer, std::uint32_t& nAddress, UINT& nPort)
{
    sockaddr_in sa{};
    int nLen = sizeof sa;
    const int r = bPeer ? ::getpeername(AsSocket(hSocket), reinterpret_cast<sockaddr*>(&sa), &nLen)
                        : ::getsockname(AsSocket(hSocket), reinterpret_cast<sockaddr*>(&sa), &nLen);
    if (r != 0)
        return ::WSAGetLastError();
    nAddress = ntohl(sa.sin_addr.s_addr);
    nPort = ntohs(sa.sin_port);
    return 0;
}

int SocketSend(int hSocket, const void* pBuf, int nLen, int& nSent)
{
    nSent = ::send(AsSocket(hSocket), static_cast<const char*>(pBuf), nLen, 0);
    return nSent == SOCKET_ERROR ? ::WSAGetLastError() : 0;
}

int SocketReceive(int hSocket, void* pBuf, int nLen, int& nReceived)
{
    nReceived = ::recv(AsSocket(hSocket), static_cast<char*>(pBuf), nLen, 0);
    return nReceived == SOCKET_ERROR ? ::WSAGetLastError() : 0;
}

int SocketPeek(int hSocket, int& nSeen)
{
    char c;
    nSeen = ::recv(AsSocket(hSocket), &c, 1, MSG_PEEK);
    return nSeen == SOCKET_ERROR ? ::WSAGetLastError() : 0;
}

int SocketShutDown(int hSocket, EShutDown how)
{
    const int nHow = how == EShutDown::Receives ? SD_RECEIVE : how == EShutDown::Sends ? SD_SEND : SD_BOTH;
    return Result(::shutdown(AsSocket(hSocket), nHow));
}

void SocketClose(int hSocket)
{
    ::shutdown(AsSocket(hSocket), SD_BOTH);
    ::closesocket(AsSocket(hSocket));
}

void SocketAbort(int hSocket)
{
    const linger lingerOpt{1, 0};
    ::setsockopt(AsSocket(hSocket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lingerOpt),
                 sizeof lingerOpt);
    ::closesocket(AsSocket(hSocket));
}

int SocketSetKeepAlive(int hSocket, unsigned nIdleMs, unsigned nIntervalMs, int)
{
    // SIO_KEEPALIVE_VALS takes no count: Windows documents ten probes, fixed
    // since Vista, where the others take one.
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = nIdleMs;
    values.keepaliveinterval = nIntervalMs;
    DWORD nReturned = 0;
    return Result(::WSAIoctl(AsSocket(hSocket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0,
                             &nReturned, nullptr, nullptr));
}

int SocketSetSilenceLimits(int hSocket, unsigned nBoundMs, unsigned)
{
    // TCP_MAXRT, in whole seconds (the milliseconds rounded up): a retransmission
    // unanswered for that long ends the connection. Whether it also bounds the
    // probes of a shut window Windows does not document (docs/windows.md).
    constexpr int TCP_MAXRT_OPTION = 5;
    const DWORD nSeconds = (nBoundMs + 999) / 1000;
    return Result(::setsockopt(AsSocket(hSocket), IPPROTO_TCP, TCP_MAXRT_OPTION,
                               reinterpret_cast<const char*>(&nSeconds), sizeof nSeconds));
}

namespace {
// TCP_INFO_v0 of mstcpip.h (Windows 10 1703 on), which the headers show only
// to builds for that version; v1 adds the send-limit counters, which the
// watch does not need.
struct STcpInfoV0
{
    int nState; // TCPSTATE
    ULONG nMss;
    ULONG64 nConnectionTimeMs;
    BOOLEAN bTimestampsEnabled;
    ULONG nRttUs;
    ULONG nMinRttUs;
    ULONG nBytesInFlight;
    ULONG nCwnd;
    ULONG nSndWnd;
    ULONG nRcvWnd;
    ULONG nRcvBuf;
    ULONG64 nBytesOut;
    ULONG64 nBytesIn;
    ULONG nBytesReordered;
    ULONG nBytesRetrans;
    ULONG nFastRetrans;
    ULONG nDupAcksIn;
    ULONG nTimeoutEpisodes;
    UCHAR nSynRetrans;
};
static_assert(sizeof(STcpInfoV0) == 88, "TCP_INFO_v0's layout");
constexpr DWORD SIO_TCP_INFO_CODE = _WSAIORW(IOC_VENDOR, 39);
constexpr int TCPSTATE_ESTABLISHED_VALUE = 4;

// The one reading of the connection's counters, for the watch and for what
// the peer has acknowledged.
int ReadTcpInfo(int hSocket, STcpInfoV0& info)
{
    DWORD nVersion = 0;
    DWORD nReturned = 0;
    if (::WSAIoctl(AsSocket(hSocket), SIO_TCP_INFO_CODE, &nVersion, sizeof nVersion, &info, sizeof info,
                   &nReturned, nullptr, nullptr) != 0)
        return ::WSAGetLastError();
    return nReturned < sizeof info ? WSAEINVAL : 0;
}
} // namespace

int SocketReadHearing(int hSocket, SPeerHearing& hearing)
{
    STcpInfoV0 info{};
    if (const int nError = ReadTcpInfo(hSocket, info))
        return nError;
    const bool bConnected = info.nState == TCPSTATE_ESTABLISHED_VALUE;
    hearing = {};
    // No time of the last acknowledgement here: the watch times these counters.
    hearing.bHeardCountKnown = bConnected;
    hearing.nHeardCount = info.nBytesIn + (info.nBytesOut - info.nBytesInFlight) + info.nDupAcksIn;
    // Only with the window open: whether an answered window probe moves a
    // counter is not something these counters promise, and a peer that
    // answers but keeps its window shut must never be given up.
    hearing.bDataUnacknowledged = bConnected && info.nBytesInFlight > 0 && info.nSndWnd > 0;
    return 0;
}

int SocketReadAcknowledged(int hSocket, std::uint64_t nHanded, std::uint64_t& nAcked)
{
    // What went out less what is still in flight: acknowledged. Bytes still
    // queued behind a shut window have not gone out yet and count in neither.
    STcpInfoV0 info{};
    if (const int nError = ReadTcpInfo(hSocket, info))
        return nError;
    const std::uint64_t nOut = info.nBytesOut;
    nAcked = std::min(nHanded, nOut - std::min<std::uint64_t>(nOut, info.nBytesInFlight));
    return 0;
}

int SocketSetReceiveBuffer(int hSocket, int nBytes, int& nHeld)
{
    if (::setsockopt(AsSocket(hSocket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&nBytes),
                     sizeof nBytes) != 0)
        return ::WSAGetLastError();
    int nLen = sizeof nHeld;
    return Result(
        ::getsockopt(AsSocket(hSocket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&nHeld), &nLen));
}

void SocketWaitWritable(int hSocket, int nMaxMs)
{
    WSAPOLLFD pfd{};
    pfd.fd = AsSocket(hSocket);
    pfd.events = POLLWRNORM;
    ::WSAPoll(&pfd, 1, nMaxMs);
}
} // namespace kit_native
