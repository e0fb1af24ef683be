// The kit's socket: connecting, listening and accepting, the two ways a
// connection ends, and its events on the owner's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTcpServer>
#include <QTcpSocket>

#include "kit/AsyncSocket.h"
#include "kit/CmdTarget.h"
#include "kit/ErrorText.h"
#include "kit/SocketWatch.h"
#include "support/PeerProcess.h"
#include "support/PlatformErrors.h"

#ifdef _WIN32
#include "kit/win/WinApi.h"
#endif

TEST(AsyncSocket, ConnectRefusesTheUnspecifiedAddressAtOnce)
{
    // Without the check Linux would connect to this machine, or report a
    // refusal only later; here it fails in the call itself.
    CAsyncSocket socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Connect("0.0.0.0", 7777));
    EXPECT_EQ(CAsyncSocket::GetLastError(), ERR_ADDRESS_NOT_AVAILABLE);
}

namespace {
// One end of a connection that keeps what it reads and how it ended.
class CRecordingSocket : public CAsyncSocket
{
public:
    void OnConnect(int nError) override { m_connectError = nError; }
    void OnReceive(int) override
    {
        char buf[256];
        int n;
        while ((n = Receive(buf, sizeof buf)) > 0)
            m_strReceived.append(buf, static_cast<std::size_t>(n));
    }
    void OnClose(int nError) override { m_closeError = nError; }
    void OnAccept(int) override { ++m_nAccepts; }

    std::optional<int> m_connectError;
    std::optional<int> m_closeError;
    std::string m_strReceived;
    int m_nAccepts = 0;
};

class CListeningSocket : public CAsyncSocket
{
public:
    void OnAccept(int nError) override
    {
        EXPECT_EQ(nError, 0);
        auto pSocket = std::make_unique<CRecordingSocket>();
        if (Accept(*pSocket))
            m_accepted.push_back(std::move(pSocket));
    }
    std::vector<std::unique_ptr<CRecordingSocket>> m_accepted;
};

// Connects a made client to strAddress:nPort; the listener's side of it, or
// null when it never came.
CRecordingSocket* Connect(CRecordingSocket& client, CListeningSocket& listener, const char* pszAddress,
                          UINT nPort)
{
    const std::size_t nBefore = listener.m_accepted.size();
    client.Connect(pszAddress, nPort);
    EXPECT_TRUE(ServeUntil([&] { return client.m_connectError && listener.m_accepted.size() > nBefore; }));
    EXPECT_EQ(client.m_connectError, 0);
    return listener.m_accepted.size() > nBefore ? listener.m_accepted.back().get() : nullptr;
}

// A client connected to strAddress:nPort and the listener's side of it.
struct SConnection
{
    std::unique_ptr<CRecordingSocket> pClient = std::make_unique<CRecordingSocket>();
    CRecordingSocket* pServed = nullptr;
};

SConnection ConnectTo(CListeningSocket& listener, const char* pszAddress, UINT nPort)
{
    SConnection c;
    EXPECT_TRUE(c.pClient->Create());
    c.pServed = Connect(*c.pClient, listener, pszAddress, nPort);
    return c;
}

// A listener on 127.0.0.1 at a free port.
UINT ListenOnLoopback(CListeningSocket& listener)
{
    std::string strAddress;
    UINT nPort = 0;
    EXPECT_TRUE(listener.Create(0, CAsyncSocket::SOCK_STREAM_TYPE, CAsyncSocket::FD_ALL_EVENTS, "127.0.0.1"));
    EXPECT_TRUE(listener.Listen());
    EXPECT_TRUE(listener.GetSockName(strAddress, nPort));
    return nPort;
}
} // namespace

TEST(AsyncSocket, ListenersOnTwoLoopbackAddressesShareOnePort)
{
    CListeningSocket first, second;
    ASSERT_TRUE(first.Create(0, CAsyncSocket::SOCK_STREAM_TYPE, CAsyncSocket::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(first.Listen());
    std::string strAddress;
    UINT nPort = 0;
    ASSERT_TRUE(first.GetSockName(strAddress, nPort));
    EXPECT_EQ(strAddress, "127.0.0.1");
    ASSERT_NE(nPort, 0u) << "port 0 picks a free port";
    ASSERT_TRUE(
        second.Create(nPort, CAsyncSocket::SOCK_STREAM_TYPE, CAsyncSocket::FD_ALL_EVENTS, "127.0.0.2"))
        << GetSystemErrorText(CAsyncSocket::GetLastError());
    ASSERT_TRUE(second.Listen());

    // The same address and port a second time is refused, with the reason.
    CListeningSocket taken;
    EXPECT_FALSE(
        taken.Create(nPort, CAsyncSocket::SOCK_STREAM_TYPE, CAsyncSocket::FD_ALL_EVENTS, "127.0.0.1") &&
        taken.Listen());
    EXPECT_EQ(CAsyncSocket::GetLastError(), ERR_ADDRESS_IN_USE);

    for (auto [pListener, pszAddress] : {std::pair{&first, "127.0.0.1"}, std::pair{&second, "127.0.0.2"}}) {
        SCOPED_TRACE(pszAddress);
        // Two connections one after the other: the listener keeps accepting.
        for (int i = 0; i < 2; ++i) {
            SConnection c = ConnectTo(*pListener, pszAddress, nPort);
            ASSERT_TRUE(c.pServed);
            std::string strServedAddress, strClientAddress;
            UINT nServedPort = 0, nPeerPort = 0, nClientPort = 0;
            ASSERT_TRUE(c.pServed->GetSockName(strServedAddress, nServedPort));
            EXPECT_EQ(strServedAddress, pszAddress);
            EXPECT_EQ(nServedPort, nPort);
            ASSERT_TRUE(c.pServed->GetPeerName(strClientAddress, nPeerPort));
            ASSERT_TRUE(c.pClient->GetSockName(strAddress, nClientPort));
            EXPECT_EQ(nPeerPort, nClientPort);

            // Both ways, and the accepted end sees the client's close.
            ASSERT_EQ(c.pClient->Send("hello", 5), 5);
            ASSERT_EQ(c.pServed->Send("there", 5), 5);
            EXPECT_TRUE(ServeUntil([&] { return c.pServed->m_strReceived == "hello"; }));
            EXPECT_TRUE(ServeUntil([&] { return c.pClient->m_strReceived == "there"; }));
            c.pClient->Close();
            EXPECT_TRUE(ServeUntil([&] { return c.pServed->m_closeError.has_value(); }));
            EXPECT_EQ(c.pServed->m_closeError, 0);
        }
    }
    EXPECT_EQ(first.m_accepted.size(), 2u);
    EXPECT_EQ(second.m_accepted.size(), 2u);
}

TEST(AsyncSocket, ASocketMadeAgainAfterListeningReadsDataNotConnections)
{
    // One object, first a listener, then closed and made again to connect:
    // what arrives for it is data, and no waiting connection is announced.
    CListeningSocket listener;
    const UINT nPort = ListenOnLoopback(listener);
    CRecordingSocket reused;
    ASSERT_TRUE(reused.Create(0, CAsyncSocket::SOCK_STREAM_TYPE, CAsyncSocket::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(reused.Listen());
    reused.Close();

    ASSERT_TRUE(reused.Create());
    CRecordingSocket* pServed = Connect(reused, listener, "127.0.0.1", nPort);
    ASSERT_TRUE(pServed);
    ASSERT_EQ(pServed->Send("data", 4), 4);
    EXPECT_TRUE(ServeUntil([&] { return reused.m_strReceived == "data"; }));
    EXPECT_EQ(reused.m_nAccepts, 0);
}

TEST(AsyncSocket, AnAcceptedConnectionEndsWithAFinOrAReset)
{
    CListeningSocket listener;
    const UINT nPort = ListenOnLoopback(listener);

    // Shutting down the sending side ends the client's stream cleanly and
    // still lets the accepted end read.
    SConnection halfClosed = ConnectTo(listener, "127.0.0.1", nPort);
    ASSERT_TRUE(halfClosed.pServed);
    ASSERT_TRUE(halfClosed.pServed->ShutDown(CAsyncSocket::sends));
    EXPECT_TRUE(ServeUntil([&] { return halfClosed.pClient->m_closeError.has_value(); }));
    EXPECT_EQ(halfClosed.pClient->m_closeError, 0);
    ASSERT_EQ(halfClosed.pClient->Send("late", 4), 4);
    EXPECT_TRUE(ServeUntil([&] { return halfClosed.pServed->m_strReceived == "late"; }));

    // Abort resets the connection instead.
    SConnection reset = ConnectTo(listener, "127.0.0.1", nPort);
    ASSERT_TRUE(reset.pServed);
    reset.pServed->Abort();
    EXPECT_FALSE(reset.pServed->IsOpen());
    EXPECT_TRUE(ServeUntil([&] { return reset.pClient->m_closeError.has_value(); }));
#ifdef _WIN32
    // wine's own socket events read the reset's error before the program
    // does, so there it may end like a close.
    EXPECT_TRUE(reset.pClient->m_closeError == ERR_CONNECTION_RESET || reset.pClient->m_closeError == 0);
#else
    EXPECT_EQ(reset.pClient->m_closeError, ERR_CONNECTION_RESET);
#endif
}

namespace {
// Notes each read and each call it is handed, in the order they happen on the
// owner's thread.
class CEventLog : public CCmdTarget
{
public:
    static constexpr UINT WM_CALL = WM_USER + 1;
    LRESULT WindowProc(UINT nMsg, WPARAM, LPARAM) override
    {
        if (nMsg == WM_CALL)
            m_events.push_back("call");
        return 0;
    }
    std::vector<std::string> m_events;
};

// The accepted end: the first read of the test hands the log a call, as a
// grant hands the work to a sender that then calls back.
class CLoggingSocket : public CAsyncSocket
{
public:
    explicit CLoggingSocket(CEventLog& log) : m_log(log) {}
    void OnReceive(int) override
    {
        char buf[16];
        while (Receive(buf, sizeof buf) > 0) {
        }
        m_log.m_events.push_back("read");
        if (m_log.m_events.size() == 1)
            m_log.PostMessage(CEventLog::WM_CALL);
    }

private:
    CEventLog& m_log;
};

class CLoggingListener : public CAsyncSocket
{
public:
    explicit CLoggingListener(CEventLog& log) : m_log(log) {}
    void OnAccept(int) override
    {
        auto pSocket = std::make_unique<CLoggingSocket>(m_log);
        if (Accept(*pSocket))
            m_accepted.push_back(std::move(pSocket));
    }
    CEventLog& m_log;
    std::vector<std::unique_ptr<CLoggingSocket>> m_accepted;
};
} // namespace

TEST(AsyncSocket, CallsQueuedDuringABurstOfSocketEventsAreServedBeforeTheRestOfTheBurst)
{
    // A fleet's grants arrive together; each starts a sender that at once
    // calls the owner back. Served only after the whole burst, every sender
    // already running would wait for all the others to start.
    CEventLog log;
    CLoggingListener listener(log);
    ASSERT_TRUE(listener.Create(0, CAsyncSocket::SOCK_STREAM_TYPE, CAsyncSocket::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    std::string strAddress;
    UINT nPort = 0;
    ASSERT_TRUE(listener.GetSockName(strAddress, nPort));
    constexpr std::size_t N = 4;
    std::vector<std::unique_ptr<CRecordingSocket>> clients;
    for (std::size_t i = 0; i < N; ++i) {
        clients.push_back(std::make_unique<CRecordingSocket>());
        ASSERT_TRUE(clients.back()->Create());
        clients.back()->Connect("127.0.0.1", nPort);
    }
    ASSERT_TRUE(ServeUntil([&] {
        return listener.m_accepted.size() == N &&
               std::all_of(clients.begin(), clients.end(), [](const auto& p) { return p->m_connectError; });
    }));
    ASSERT_TRUE(log.m_events.empty());

    // Every accepted end becomes readable before the loop runs again: one burst.
    for (auto& pClient : clients)
        ASSERT_EQ(pClient->Send("x", 1), 1);
    ASSERT_TRUE(ServeUntil([&] { return log.m_events.size() == N + 1; }));
    const std::vector<std::string> expected{"read", "call", "read", "read", "read"};
    EXPECT_EQ(log.m_events, expected);
}

TEST(AsyncSocket, AWatchedConnectThatGetsNoAnswerFailsWithTheTimedOutCode)
{
    // A backlog of 0 holds one connection that nobody accepts; the kernel then
    // drops further handshakes, so the next connect gets no answer at all.
    QTcpServer listener;
    listener.setListenBacklogSize(0);
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    listener.pauseAccepting();
    QTcpSocket filler;
    filler.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(filler.waitForConnected(10000));

    CRecordingSocket client;
    client.WatchPeer(std::chrono::milliseconds(300));
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect("127.0.0.1", listener.serverPort()));
    ASSERT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(ServeUntil([&] { return client.m_connectError.has_value(); }));
    EXPECT_EQ(client.m_connectError, ERR_TIMED_OUT);
    EXPECT_TRUE(CAsyncSocket::IsPeerVanishedError(*client.m_connectError));
    EXPECT_FALSE(client.m_closeError.has_value());
}

TEST(AsyncSocket, TheWatchIsSetOnTheSocketAndOffOnceClosed)
{
    CListeningSocket listener;
    const UINT nPort = ListenOnLoopback(listener);
    SConnection c;
    c.pClient->WatchPeer(std::chrono::seconds(90));
    ASSERT_TRUE(c.pClient->Create());
    c.pServed = Connect(*c.pClient, listener, "127.0.0.1", nPort);
    ASSERT_TRUE(c.pServed);

    const CAsyncSocket::SPeerWatchReport report = c.pClient->GetPeerWatchReport();
    EXPECT_TRUE(report.bArmed);
    // Keepalive everywhere (wine passes it on to the Linux it runs on). The
    // rest is each system's own (docs/connection-watch.md): Linux tells the
    // time since the peer's last answer and caps the probes' back-off from
    // 6.15 on; Windows takes TCP_MAXRT and tells counters; wine does neither.
    EXPECT_TRUE(report.bKeepAlive);
#ifndef _WIN32
    EXPECT_TRUE(report.bHearing);
#endif
    ::testing::Test::RecordProperty("system_limits", report.bLimits ? "taken" : "refused");
    ::testing::Test::RecordProperty("peer_answers", report.bHearing ? "told" : "not told");
    std::printf("watch: keepalive %s, system limits %s, peer's answers %s\n",
                report.bKeepAlive ? "on" : "off", report.bLimits ? "taken" : "refused",
                report.bHearing ? "told" : "not told");

    // A connected peer that answers is not given up, and a peer's own close is
    // still a plain close.
    c.pServed->Close();
    ASSERT_TRUE(ServeUntil([&] { return c.pClient->m_closeError.has_value(); }));
    EXPECT_EQ(c.pClient->m_closeError, 0);
    c.pClient->Close();
    EXPECT_FALSE(c.pClient->GetPeerWatchReport().bArmed);
}

#ifdef _WIN32
namespace {
// Takes what the watch reports of a connect, as the kit's socket does.
class CConnectSink : public ISocketWatchSink
{
public:
    explicit CConnectSink(SOCKET s) : m_hSocket(s) {}
    void OnWatchReadable() override {}
    void OnWatchWritable() override
    {
        int nError = 0;
        int nLen = sizeof nError;
        ::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&nError), &nLen);
        m_error = nError;
    }
    void OnWatchConnectFailed(int nError) override { m_error = nError; }
    std::optional<int> m_error;

private:
    SOCKET m_hSocket;
};
} // namespace

// A connect refused before the watch asks for its events: Qt asks the system
// only once its posted message is handled, and the system posts a connect's
// end once, so without the watch's own look at SO_ERROR this would end as the
// connect timeout. Without wine's self-poll, as on Windows.
TEST(SocketWatch, AConnectRefusedBeforeItsEventsAreAskedForIsReportedAsRefused)
{
    UINT nPort = 0;
    {
        CListeningSocket listener;
        nPort = ListenOnLoopback(listener);
    }
    KitSetSelfPollUnderWine(false);
    struct SRestore
    {
        ~SRestore() { KitSetSelfPollUnderWine(true); }
    } restore;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(s, INVALID_SOCKET);
    u_long nNonBlocking = 1;
    ASSERT_EQ(::ioctlsocket(s, FIONBIO, &nNonBlocking), 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u_short>(nPort));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_NE(::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::WSAGetLastError(), WSAEWOULDBLOCK);
    // The refusal decided: a failed connect shows in the exception set, which
    // leaves its error on the socket.
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval wait{5, 0};
    ASSERT_EQ(::select(0, nullptr, nullptr, &failed, &wait), 1);

    CConnectSink sink(s);
    {
        CSocketWatch watch(static_cast<int>(s), sink);
        watch.EnableWrite(true);
        EXPECT_TRUE(ServeUntil([&] { return sink.m_error.has_value(); }, std::chrono::seconds(3)));
    }
    EXPECT_EQ(sink.m_error, ERR_CONNECTION_REFUSED);
    ::closesocket(s);
}
#endif
