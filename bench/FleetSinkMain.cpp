// bench-fleet-sink: a fleet of fast, discarding MCUs for the fleet benchmark.
// One epoll loop listens on COUNT loopback addresses at one port, grants every
// start request, counts the data, answers MSG_END with a success and drops the
// rest. It keeps no file and hashes nothing, so that with a thousand
// connections what is measured is the client, not the MCUs.
//
//   bench-fleet-sink [--raw] [--net A.B] COUNT [PORT]
//
// The addresses are A.B.X.Y (127.0 unless --net says otherwise) with
// X = 1 + i / 250 and Y = 1 + i % 250 for i = 0 .. COUNT-1 (FleetAddress
// below; the driver computes the same). --raw counts every byte received and
// neither parses nor answers: the raw TCP receiver to compare with. Prints
// "listening port=P count=N" once every address listens (PORT 0 or none: a free
// port), "first t_ms=T" at the first connection, then "done bytes=N end=yes|no
// t_ms=T accepted_ms=T start_ms=T data_ms=T end_ms=T" per finished connection
// (T: milliseconds since the start, from one clock, so the driver times every
// path by the same receiver; the other four say when the connection was
// accepted and its start request, first data and end message came, "-" for
// none: the timeline of a fleet's transfers), and "total connections=N
// bytes=N" when SIGTERM or SIGINT ends it (exit 0).

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "bench/BenchCommon.h"
#include "protocol/Messages.h"

namespace {
constexpr std::uint32_t GRANT_VALUE = 5;
// Big enough for one read per wake-up at loopback speed.
using CSinkFramer = CTpktFramerT<64 * 1024>;

std::string FleetAddress(const std::string& strNet, unsigned i)
{
    return strNet + "." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

std::string Millis(std::chrono::steady_clock::time_point tStart)
{
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - tStart;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", elapsed.count());
    return buf;
}

struct SConnection
{
    int fd = -1;
    std::uint64_t nBytes = 0;
    std::uint8_t nChannel = NO_CHANNEL;
    bool bEnd = false;
    std::string strAccepted, strStart, strData, strEnd; // when each stage began, ms since the start
    CSinkFramer framer;
};

int Fail(const std::string& strWhy)
{
    std::fprintf(stderr, "bench-fleet-sink: %s\n", strWhy.c_str());
    return 1;
}

int Listen(const std::string& strAddress, UINT& nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(nPort));
    ::inet_pton(AF_INET, strAddress.c_str(), &sa.sin_addr);
    socklen_t nLen = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 4096) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &nLen) != 0) {
        ::close(fd);
        return -1;
    }
    nPort = ntohs(sa.sin_port);
    return fd;
}

// Writes a small reply whole: the socket's buffer is empty this early, so a
// short write would mean a broken connection, which the read side then sees.
void Reply(int fd, const std::uint8_t* pBytes, std::size_t nLen)
{
    [[maybe_unused]] const ssize_t r = ::send(fd, pBytes, nLen, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool OnPacket(SConnection& c, std::span<const std::uint8_t> packet,
              std::chrono::steady_clock::time_point tStart)
{
    switch (PacketType(packet).value_or(0)) {
    case MSG_START: {
        c.strStart = Millis(tStart);
        std::array<std::uint8_t, MSG_GRANT_LEN> grant;
        BuildGrant(grant, GRANT_VALUE);
        c.nChannel = static_cast<std::uint8_t>(GRANT_VALUE & 0xFF);
        Reply(c.fd, grant.data(), grant.size());
        break;
    }
    case MSG_DATA:
        if (const auto data = ReadData(packet)) {
            if (c.nBytes == 0)
                c.strData = Millis(tStart);
            c.nBytes += data->payload.size();
        }
        break;
    case MSG_END: {
        std::array<std::uint8_t, MSG_RESULT_LEN> result;
        BuildResult(result, c.nChannel, RESULT_SUCCESS);
        c.bEnd = true;
        c.strEnd = Millis(tStart);
        Reply(c.fd, result.data(), result.size());
        break;
    }
    default:
        break;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const auto tStart = std::chrono::steady_clock::now();
    bool bRaw = false;
    std::string strNet = "127.0";
    std::vector<std::string> args(argv + 1, argv + argc);
    while (!args.empty() && args.front().rfind("--", 0) == 0) {
        if (args.front() == "--raw") {
            bRaw = true;
            args.erase(args.begin());
        } else if (args.front() == "--net" && args.size() > 1) {
            strNet = args[1];
            args.erase(args.begin(), args.begin() + 2);
        } else {
            break;
        }
    }
    unsigned nCount = 0;
    UINT nPort = 0;
    if (args.empty() || args.size() > 2 || std::sscanf(args[0].c_str(), "%u", &nCount) != 1 || nCount < 1 ||
        nCount > 62500 || (args.size() == 2 && args[1] != "0" && !ParsePort(args[1], nPort)))
        return Fail("usage: bench-fleet-sink [--raw] [--net A.B] COUNT [PORT], COUNT from 1 to 62500");

    // Every address listens and every client connects: well above the usual 1024.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int sfd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (ep < 0 || sfd < 0)
        return Fail(std::string("cannot set up epoll: ") + std::strerror(errno));

    // The data pointer tells listeners (their own slot) from connections.
    std::vector<int> listeners;
    std::unordered_map<int, std::unique_ptr<SConnection>> connections;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = static_cast<std::uint64_t>(sfd);
    ::epoll_ctl(ep, EPOLL_CTL_ADD, sfd, &ev);
    for (unsigned i = 0; i < nCount; ++i) {
        const int fd = Listen(FleetAddress(strNet, i), nPort);
        if (fd < 0)
            return Fail("cannot listen on " + FleetAddress(strNet, i) + ":" + std::to_string(nPort) + ": " +
                        std::strerror(errno));
        listeners.push_back(fd);
        ev.events = EPOLLIN;
        ev.data.u64 = (std::uint64_t{1} << 32) | static_cast<std::uint32_t>(fd);
        ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    }
    PrintLine("listening port=" + std::to_string(nPort) + " count=" + std::to_string(nCount));

    std::uint64_t nConnections = 0, nTotalBytes = 0;
    std::vector<epoll_event> events(1024);
    for (;;) {
        const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(std::string("epoll_wait: ") + std::strerror(errno));
        for (int k = 0; k < n; ++k) {
            const std::uint64_t tag = events[k].data.u64;
            const int fd = static_cast<int>(tag & 0xFFFFFFFF);
            if (fd == sfd) {
                PrintLine("total connections=" + std::to_string(nConnections) +
                          " bytes=" + std::to_string(nTotalBytes));
                return 0;
            }
            if (tag >> 32) {
                for (;;) {
                    const int cfd = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (cfd < 0)
                        break;
                    const int one = 1;
                    ::setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    auto pConn = std::make_unique<SConnection>();
                    pConn->fd = cfd;
                    pConn->strAccepted = Millis(tStart);
                    ev.events = EPOLLIN;
                    ev.data.u64 = static_cast<std::uint32_t>(cfd);
                    ::epoll_ctl(ep, EPOLL_CTL_ADD, cfd, &ev);
                    connections[cfd] = std::move(pConn);
                    if (nConnections++ == 0)
                        PrintLine("first t_ms=" + Millis(tStart));
                }
                continue;
            }
            auto it = connections.find(fd);
            if (it == connections.end())
                continue;
            SConnection& c = *it->second;
            const ssize_t r = ::recv(fd, c.framer.GetWritePtr(),
                                     static_cast<size_t>(c.framer.GetWriteSpace()), MSG_DONTWAIT);
            if (r > 0 && bRaw) {
                if (c.nBytes == 0)
                    c.strData = Millis(tStart);
                c.nBytes += static_cast<std::uint64_t>(r);
                continue;
            }
            if (r > 0) {
                c.framer.Commit(static_cast<int>(r),
                                [&c, tStart](auto packet) { return OnPacket(c, packet, tStart); });
                continue;
            }
            if (r < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            nTotalBytes += c.nBytes;
            PrintLine("done bytes=" + std::to_string(c.nBytes) + " end=" + (c.bEnd ? "yes" : "no") +
                      " t_ms=" + Millis(tStart) + " accepted_ms=" + c.strAccepted +
                      " start_ms=" + (c.strStart.empty() ? "-" : c.strStart) +
                      " data_ms=" + (c.strData.empty() ? "-" : c.strData) +
                      " end_ms=" + (c.strEnd.empty() ? "-" : c.strEnd));
            ::close(fd);
            connections.erase(it);
        }
    }
}
