// The platform layer's promises that the transfer code leans on.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/AsyncSocket.h"
#include "kit/CmdTarget.h"
#include "kit/ErrorText.h"
#include "kit/Fault.h"
#include "kit/File.h"
#include "kit/Thread.h"
#include "support/PeerProcess.h"
#include "support/PlatformErrors.h"

TEST(Kit, SystemErrorTexts)
{
    struct SCase
    {
        int nCode;
        std::vector<std::string> texts; // the system's words; Windows and wine word some apart
    };
    // The system's own words for its codes, without a line break at the end; a
    // clear fallback where it has none.
    const SCase cases[] = {
#ifdef _WIN32
        {ERR_NO_SUCH_FILE, {"The system cannot find the file specified.", "File not found."}},
        {ERR_IS_A_FOLDER, {"Access is denied.", "Access denied."}},
        {0x7FFF1234, {"Unknown error 2147422772"}},
#else
        {ERR_CONNECTION_REFUSED, {"Connection refused"}},
        {12345, {"Unknown error 12345"}},
#endif
    };
    for (const auto& c : cases)
        EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), GetSystemErrorText(c.nCode)), c.texts.end())
            << c.nCode << ": " << GetSystemErrorText(c.nCode);
    EXPECT_FALSE(GetSystemErrorText(ERR_CONNECTION_REFUSED).empty());
    EXPECT_FALSE(GetSystemErrorText(WSAEWOULDBLOCK).empty());
    EXPECT_LE(GetSystemErrorText(ERR_IO).size(), 255u);
}

TEST(Kit, PacketFileIsExclusiveAndRefusesDirectories)
{
    CTempDir dir;
    const std::string strPath = dir.MakeFile("a.hvp", 5000);
    CFile first;
    ASSERT_TRUE(first.OpenReadExclusive(strPath));
    EXPECT_EQ(first.GetLength(), 5000u);
    CFile second;
    EXPECT_FALSE(second.OpenReadExclusive(strPath));
    EXPECT_EQ(second.GetLastError(), ERROR_SHARING_VIOLATION);
    first.Close();
    EXPECT_TRUE(second.OpenReadExclusive(strPath)) << "the lock goes with the first opener";

    CFile folder;
    EXPECT_FALSE(folder.OpenReadExclusive(dir.Path()));
    EXPECT_EQ(folder.GetLastError(), ERR_IS_A_FOLDER);
    CFile missing;
    EXPECT_FALSE(missing.OpenReadExclusive(dir.File("none")));
    EXPECT_EQ(missing.GetLastError(), ERR_NO_SUCH_FILE);

    char buf[4096];
    std::int64_t nTotal = 0, n;
    while ((n = second.Read(buf, sizeof buf)) > 0)
        nTotal += n;
    EXPECT_EQ(n, 0);
    EXPECT_EQ(nTotal, 5000);
}

namespace {
class CAdder : public CCmdTarget
{
public:
    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override
    {
        EXPECT_EQ(std::this_thread::get_id(), m_owner);
        ++m_nCalls;
        return static_cast<LRESULT>(nMsg + wParam) + lParam;
    }
    std::thread::id m_owner = std::this_thread::get_id();
    int m_nCalls = 0;
};
} // namespace

TEST(Kit, SendMessageFromAWorkerRunsOnTheOwnersThreadAndWaits)
{
    CAdder target;
    CKitThread worker;
    static LRESULT s_lResult;
    static CCmdTarget::CHandle s_handle;
    s_handle = target.GetHandle();
    ASSERT_TRUE(worker.Begin(
        [](void*) -> unsigned {
            s_lResult = s_handle.SendMessage(100, 20, 3);
            return 0;
        },
        nullptr));
    // The owner's thread waits for the worker while serving its call.
    EXPECT_TRUE(KitWaitServing(std::chrono::seconds(10), [&] { return worker.HasEnded(); }));
    EXPECT_EQ(s_lResult, 123);
    EXPECT_EQ(target.m_nCalls, 1);
}

TEST(Kit, MessagesToAGoneTargetAreDroppedAndReleaseTheirSender)
{
    auto pTarget = std::make_unique<CAdder>();
    static CCmdTarget::CHandle s_handle;
    static LRESULT s_lResult = -1;
    s_handle = pTarget->GetHandle();
    CKitThread worker;
    ASSERT_TRUE(worker.Begin(
        [](void*) -> unsigned {
            s_lResult = s_handle.SendMessage(1, 1, 1);
            return 0;
        },
        nullptr));
    // Let the call get queued, then destroy the target without serving it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pTarget.reset();
    worker.Join();
    EXPECT_EQ(s_lResult, 0);
    EXPECT_EQ(s_handle.SendMessage(1, 1, 1), 0);
    EXPECT_FALSE(s_handle.PostMessage(1, 1, 1));
}

// Death tests re-run the program for the child on Windows; under wine the
// child's end brings the parent down, so the check runs where fork() exists.
#ifndef _WIN32
TEST(KitDeathTest, DestroyingAThreadThatStillRunsIsRefused)
{
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer cannot follow the re-executed child of a death test";
#endif
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CKitThread worker;
            worker.Begin(
                [](void*) -> unsigned {
                    for (;;)
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                },
                nullptr);
        },
        "still runs");
}
#endif

#ifdef _WIN32
TEST(Kit, DevicesAreNoPacketFiles)
{
    // Names that open a device rather than a file, whatever folder they are in.
    CTempDir dir;
    for (const std::string& strName : {std::string("NUL"), dir.File("CON"), dir.File("nul.hvp")}) {
        CFile file;
        EXPECT_FALSE(file.OpenReadExclusive(strName)) << strName;
        EXPECT_EQ(file.GetLastError(), ERROR_NOT_REGULAR_FILE) << strName;
    }
    EXPECT_EQ(GetSystemErrorText(ERROR_NOT_REGULAR_FILE),
              "Not a regular file (a pipe, a device or a socket)");
}
#else
TEST(Kit, OnlyRegularFilesOpenAsPacketFiles)
{
    // Readers sharing a pipe would each get part of its stream; opening one
    // with no writer must not wait either.
    CTempDir dir;
    const std::string strPipe = dir.File("fifo.hvp");
    ASSERT_EQ(QProcess::execute("mkfifo", {QString::fromStdString(strPipe)}), 0);
    const struct
    {
        std::string strPath;
        int nError;
    } cases[] = {
        {strPipe, ERROR_NOT_REGULAR_FILE},
        {"/dev/null", ERROR_NOT_REGULAR_FILE},
        {dir.Path(), EISDIR},
    };
    for (const auto& c : cases) {
        CFile file;
        EXPECT_FALSE(file.OpenReadExclusive(c.strPath)) << c.strPath;
        EXPECT_EQ(file.GetLastError(), c.nError) << c.strPath;
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(GetSystemErrorText(ERROR_NOT_REGULAR_FILE),
              "Not a regular file (a pipe, a device or a socket)");
}
#endif

TEST(Kit, UnlockedFileStaysReadableAndLetsTheNextOpenerIn)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps other openers out by the handle's share mode, which only closing ends";
#endif
    CTempDir dir;
    const std::string strPath = dir.MakeFile("a.hvp", 100);
    CFile first;
    ASSERT_TRUE(first.OpenReadExclusive(strPath));
    first.Unlock();
    CFile second;
    EXPECT_TRUE(second.OpenReadExclusive(strPath));
    char buf[200];
    EXPECT_EQ(first.Read(buf, sizeof buf), 100);
}

TEST(Kit, HangFaultHoldsAReadUntilTheFaultsAreDisarmed)
{
    CTempDir dir;
    const std::string strPath = dir.MakeFile("a.hvp", 100);
    static CFile s_file;
    ASSERT_TRUE(s_file.OpenReadExclusive(strPath));
    static std::int64_t s_nRead = -2;
    KitArmFault(EFaultPoint::Hang, 0);
    CKitThread reader;
    ASSERT_TRUE(reader.Begin(
        [](void*) -> unsigned {
            char buf[200];
            s_nRead = s_file.Read(buf, sizeof buf);
            return 0;
        },
        nullptr));
    EXPECT_TRUE(KitWaitServing(std::chrono::seconds(10), [] { return KitHungCount() == 1; }));
    EXPECT_FALSE(reader.HasEnded());
    KitDisarmFaults();
    reader.Join();
    EXPECT_EQ(s_nRead, 100) << "a released read reads";
    EXPECT_EQ(KitHungCount(), 0);
    s_file.Close();
}

TEST(Kit, ConnectRefusesTheUnspecifiedAddressAtOnce)
{
    // Without the check Linux would connect to this machine, or report a
    // refusal only later; here it fails in the call itself.
    CAsyncSocket socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Connect("0.0.0.0", 7777));
    EXPECT_EQ(CAsyncSocket::GetLastError(), ERR_ADDRESS_NOT_AVAILABLE);
    EXPECT_TRUE(socket.SetKeepAlive(30, 10, 6));
#ifdef _WIN32
    // Windows takes the send timeout in whole seconds; wine has no such option.
    if (!socket.SetSendTimeout(60000))
        EXPECT_EQ(CAsyncSocket::GetLastError(), ERR_NO_SUCH_OPTION);
#else
    EXPECT_TRUE(socket.SetSendTimeout(60000));
#endif
    socket.Close();
    EXPECT_FALSE(socket.SetKeepAlive(30, 10, 6));
    EXPECT_FALSE(socket.SetSendTimeout(60000));
}

namespace {
// Records, per worker, the sequence numbers that reach the owner's thread.
class CSequenceTarget : public CCmdTarget
{
public:
    static constexpr UINT WM_SEQ = WM_USER + 1;
    static constexpr UINT WM_NESTED = WM_USER + 2;

    explicit CSequenceTarget(std::size_t nWorkers) : m_next(nWorkers, 0) {}

    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (std::this_thread::get_id() != m_owner)
            ++m_nWrongThread;
        if (nMsg == WM_NESTED) {
            // Like a message box: a nested event loop inside a handler, left
            // only once other workers' calls have been served within it.
            const std::size_t nBefore = m_nServed;
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (m_nServed >= nBefore + m_nNestedNeeds)
                    loop.quit();
            });
            poll.start(1);
            QTimer::singleShot(20000, &loop, &QEventLoop::quit);
            loop.exec();
            m_bNestedServed = m_nServed >= nBefore + m_nNestedNeeds;
            return 1;
        }
        const auto nWorker = static_cast<std::size_t>(wParam);
        if (nWorker >= m_next.size() || static_cast<std::size_t>(lParam) != m_next[nWorker]++)
            ++m_nOutOfOrder;
        ++m_nServed;
        return static_cast<LRESULT>(wParam * 100000 + static_cast<WPARAM>(lParam));
    }

    std::thread::id m_owner = std::this_thread::get_id();
    std::vector<std::size_t> m_next;
    std::size_t m_nServed = 0;
    std::size_t m_nNestedNeeds = 0;
    int m_nOutOfOrder = 0;
    int m_nWrongThread = 0;
    bool m_bNestedServed = false;
};

enum class EServe
{
    KitWait,    // the owner waits in KitWaitServing
    QtLoop,     // the owner runs Qt's event loop
    NestedLoop, // ... and one handler opens a nested loop of its own
};
} // namespace

// Many workers at once, each mixing posted and synchronous calls: every call
// reaches the owner's thread exactly once, each worker's calls in the order
// made, and every synchronous caller gets its own answer.
TEST(Kit, ManyWorkersCallingAtOnceAreEachAnsweredOnceInOrder)
{
    constexpr std::size_t WORKERS = 24;
    constexpr std::size_t CALLS = 400;
    for (const EServe serve : {EServe::KitWait, EServe::QtLoop, EServe::NestedLoop}) {
        SCOPED_TRACE(static_cast<int>(serve));
        CSequenceTarget target(WORKERS);
        target.m_nNestedNeeds = 50;
        const CCmdTarget::CHandle handle = target.GetHandle();
        std::atomic<int> nWrongAnswers{0};
        std::atomic<std::size_t> nEnded{0};
        std::vector<std::thread> workers;
        for (std::size_t w = 0; w < WORKERS; ++w) {
            workers.emplace_back([&, w] {
                for (std::size_t i = 0; i < CALLS; ++i) {
                    if (serve == EServe::NestedLoop && w == 0 && i == CALLS / 2)
                        handle.SendMessage(CSequenceTarget::WM_NESTED);
                    if (i % 3 == 2) {
                        if (!handle.PostMessage(CSequenceTarget::WM_SEQ, w, static_cast<LPARAM>(i)))
                            ++nWrongAnswers;
                    } else if (handle.SendMessage(CSequenceTarget::WM_SEQ, w, static_cast<LPARAM>(i)) !=
                               static_cast<LRESULT>(w * 100000 + i)) {
                        ++nWrongAnswers;
                    }
                }
                ++nEnded;
                KitWakeWaiters();
            });
        }
        const auto allServed = [&] { return nEnded == WORKERS && target.m_nServed == WORKERS * CALLS; };
        if (serve == EServe::KitWait) {
            EXPECT_TRUE(KitWaitServing(std::chrono::seconds(30), allServed));
        } else {
            QEventLoop loop;
            QTimer check;
            QObject::connect(&check, &QTimer::timeout, &loop, [&] {
                if (allServed())
                    loop.quit();
            });
            check.start(2);
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);
            loop.exec();
            EXPECT_TRUE(allServed());
        }
        for (auto& worker : workers)
            worker.join();
        EXPECT_EQ(target.m_nServed, WORKERS * CALLS);
        EXPECT_EQ(target.m_nOutOfOrder, 0);
        EXPECT_EQ(target.m_nWrongThread, 0);
        EXPECT_EQ(nWrongAnswers, 0);
        EXPECT_EQ(target.m_next, std::vector<std::size_t>(WORKERS, CALLS));
        if (serve == EServe::NestedLoop) {
            EXPECT_TRUE(target.m_bNestedServed)
                << "calls queued during a handler's nested loop were not served in it";
        }
    }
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

    std::optional<int> m_connectError;
    std::optional<int> m_closeError;
    std::string m_strReceived;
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

// A client connected to strAddress:nPort and the listener's side of it.
struct SConnection
{
    std::unique_ptr<CRecordingSocket> pClient = std::make_unique<CRecordingSocket>();
    CRecordingSocket* pServed = nullptr;
};

SConnection ConnectTo(CListeningSocket& listener, const char* pszAddress, UINT nPort)
{
    SConnection c;
    const std::size_t nBefore = listener.m_accepted.size();
    EXPECT_TRUE(c.pClient->Create());
    c.pClient->Connect(pszAddress, nPort);
    EXPECT_TRUE(
        ServeUntil([&] { return c.pClient->m_connectError && listener.m_accepted.size() > nBefore; }));
    EXPECT_EQ(c.pClient->m_connectError, 0);
    if (listener.m_accepted.size() > nBefore)
        c.pServed = listener.m_accepted.back().get();
    return c;
}
} // namespace

TEST(Kit, ListenersOnTwoLoopbackAddressesShareOnePort)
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

TEST(Kit, AnAcceptedConnectionEndsWithAFinOrAReset)
{
    CListeningSocket listener;
    ASSERT_TRUE(listener.Create(0, CAsyncSocket::SOCK_STREAM_TYPE, CAsyncSocket::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    std::string strAddress;
    UINT nPort = 0;
    ASSERT_TRUE(listener.GetSockName(strAddress, nPort));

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

TEST(Kit, CallsQueuedDuringABurstOfSocketEventsAreServedBeforeTheRestOfTheBurst)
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
