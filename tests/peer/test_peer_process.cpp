// The real rescue-peer program over loopback, driven by a plain TCP client.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "Version.h"
#include "support/PacketBytes.h"
#include "support/PeerProcess.h"

#ifndef RESCUE_PEER_PATH
#define RESCUE_PEER_PATH "rescue-peer"
#endif

namespace {
const Bytes GRANT_5 = FromHex("030000090205000000");
// A run of the program to its end, bounded only against a hang: under wine on
// a busy machine a start alone can take seconds.
const int GUARD_MS = static_cast<int>(std::chrono::milliseconds(HANG_GUARD).count());
const Bytes RESULT_5_OK = FromHex("03000007040500");

// A client that sends exactly what a test tells it to and keeps every chunk it
// reads, so a test can see how the replies were cut.
class CRawClient
{
public:
    explicit CRawClient(unsigned nPort, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost))
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            const QByteArray chunk = m_socket.readAll();
            m_chunks.emplace_back(chunk.begin(), chunk.end());
            m_received.insert(m_received.end(), chunk.begin(), chunk.end());
        });
        m_socket.connectToHost(address, static_cast<quint16>(nPort));
        ServeUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }
    void Send(const Bytes& bytes)
    {
        m_socket.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        m_socket.flush();
    }
    bool WaitFor(std::size_t nBytes)
    {
        return ServeUntil([&] { return m_received.size() >= nBytes; });
    }
    bool WaitClosed()
    {
        return ServeUntil([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; });
    }
    const Bytes& Received() const { return m_received; }
    const std::vector<Bytes>& Chunks() const { return m_chunks; }

private:
    QTcpSocket m_socket;
    Bytes m_received;
    std::vector<Bytes> m_chunks;
};

std::size_t CountLines(const std::vector<std::string>& lines, const std::string& strPrefix)
{
    std::size_t n = 0;
    for (const auto& s : lines)
        n += s.starts_with(strPrefix);
    return n;
}

bool WaitForDoneLines(CPeerProcess& peer, std::size_t nCount)
{
    return ServeUntil([&] { return CountLines(peer.Lines(), "done ") >= nCount; });
}

// The peer writes an error line to standard error before the done line that
// follows it on standard output, but those are two pipes, which Qt on Windows
// reads apart: the error line may arrive after the done line, so wait for it.
std::string FindErrLine(CPeerProcess& peer, const std::string& strNeedle)
{
    std::string strFound;
    ServeUntil([&] {
        for (const auto& s : peer.ErrLines())
            if (s.find(strNeedle) != std::string::npos) {
                strFound = s;
                return true;
            }
        return false;
    });
    return strFound;
}

// The peer's errors go to stderr, its done lines to stdout: two pipes, read
// apart, so an error written before a done line may arrive after it.
bool WaitForErrLines(CPeerProcess& peer, const std::string& strPrefix, std::size_t nCount)
{
    return ServeUntil([&] { return CountLines(peer.ErrLines(), strPrefix) >= nCount; });
}
} // namespace

TEST(PeerProgram, FaultModesSendTheBytesTheyPromise)
{
    struct SCase
    {
        const char* pszName;
        QStringList args;
        Bytes send;
        Bytes expected;
        bool bClosed; // the peer ends the connection
    };
    const Bytes start = StartMsg("f.hvp");
    const Bytes transfer = Transfer(Pattern(5000));
    const SCase cases[] = {
        {"joined grants",
         {"--grant-255-first", "--join"},
         start,
         FromHex("0300000902ff000000") + GRANT_5,
         false},
        {"dripped grant", {"--drip"}, start, GRANT_5, false},
        {"oversized length",
         {"--bad-length", "9000"},
         start,
         FromHex("03002328") + Bytes(8996, 0) + GRANT_5,
         false},
        {"raw bytes then grant",
         {"--send-before-grant", "DEADbeef"},
         start,
         FromHex("deadbeef") + GRANT_5,
         false},
        {"result for another channel",
         {"--result-channel", "9", "--status", "2"},
         start + transfer,
         GRANT_5 + FromHex("03000007040902"),
         false},
        {"short result after a delay",
         {"--short-result", "--verdict-delay", "20"},
         start + transfer,
         GRANT_5 + FromHex("030000060405"),
         false},
        {"taken slowly, in reads a timer paces",
         {"--read-rate", "100000"},
         start + transfer,
         GRANT_5 + RESULT_5_OK,
         false},
        {"half close", {"--half-close"}, start + transfer, GRANT_5, true},
        {"close after 1024 bytes", {"--close-after", "1024"}, start + transfer, GRANT_5, true},
        {"reset after 1024 bytes", {"--reset-after", "1024"}, start + transfer, GRANT_5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
#ifdef _WIN32
        // wine leaves a reset unreported to Qt's own socket, which, unlike the
        // kit's, does not look for itself; the kit's socket tests cover resets.
        if (c.args.contains("--reset-after"))
            continue;
#endif
        CPeerProcess peer(c.args);
        ASSERT_TRUE(peer.IsRunning());
        CRawClient client(peer.GetPort());
        client.Send(c.send);
        if (c.bClosed)
            ASSERT_TRUE(client.WaitClosed());
        else
            ASSERT_TRUE(client.WaitFor(c.expected.size()));
        EXPECT_EQ(ToHex(client.Received()), ToHex(c.expected));
        if (c.args.contains("--join")) {
            EXPECT_EQ(client.Chunks().front(), c.expected); // one write, one segment
        }
    }
}

TEST(PeerProgram, TraceShowsTheExactBytesOfEachMessage)
{
    CPeerProcess peer({"--trace"});
    ASSERT_TRUE(peer.IsRunning());
    {
        CRawClient client(peer.GetPort());
        client.Send(StartMsg("t.hvp") + Transfer(Pattern(1030)));
        ASSERT_TRUE(client.WaitFor(GRANT_5.size() + RESULT_5_OK.size()));
        client.Send(RebootMsg());
    }
    ASSERT_TRUE(WaitForDoneLines(peer, 1));
    EXPECT_NE(peer.FindLine("type=MSG_DATA len=1030 channel=5 payload=1024 hex=030004060505"), "");
    EXPECT_NE(peer.FindLine("type=MSG_DATA len=12 channel=5 payload=6 hex=0300000c0505"), "");
    EXPECT_NE(peer.FindLine("type=MSG_REBOOT len=5 hex=0300000506"), "");
    const std::string strDone = peer.FindLine("done ");
    EXPECT_TRUE(strDone.starts_with("done peer=127.0.0.1:")) << strDone;
    EXPECT_EQ(LineField(strDone, "name"), "t.hvp");
    EXPECT_EQ(LineField(strDone, "bytes"), "1030");
    EXPECT_EQ(LineField(strDone, "status"), "0");
    EXPECT_EQ(LineField(strDone, "reboot"), "yes");
    EXPECT_EQ(LineField(strDone, "end"), "yes");
    EXPECT_EQ(LineField(strDone, "data"), "2");
}

TEST(PeerProgram, GarbageClosesOnlyThatConnection)
{
    struct SCase
    {
        const char* pszName;
        Bytes bytes;
        std::string strWhy;
    };
    const SCase cases[] = {
        {"bad header", FromHex("050000090205000000"),
         "bad TPKT header: expected version 3 and reserved 0, got 05 00"},
        {"length below 4", FromHex("03000002"), "bad TPKT length 2: expected at least 4"},
        {"huge length", FromHex("0300ffff"), "bad TPKT length 65535: expected at most 1030"},
        {"unknown type", FromHex("030000050a"), "expected MSG_START, got unknown message type 10"},
        {"second start", StartMsg("a") + StartMsg("a"),
         "expected MSG_DATA or MSG_END, got a second MSG_START"},
    };
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    // A client in the middle of its transfer the whole time.
    CRawClient steady(peer.GetPort());
    steady.Send(StartMsg("steady.hvp"));
    ASSERT_TRUE(steady.WaitFor(GRANT_5.size()));

    std::size_t nDone = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CRawClient client(peer.GetPort());
        client.Send(c.bytes);
        EXPECT_TRUE(client.WaitClosed());
        ASSERT_TRUE(WaitForDoneLines(peer, ++nDone));
        ASSERT_TRUE(WaitForErrLines(peer, "error peer=", nDone));
        const std::string strLine = FindErrLine(peer, c.strWhy);
        EXPECT_TRUE(strLine.starts_with("error peer=127.0.0.1:")) << strLine;
        EXPECT_TRUE(
            strLine.ends_with(": " + c.strWhy + "; closing mcu=127.0.0.1:" + std::to_string(peer.GetPort())))
            << strLine;
    }
    steady.Send(Transfer(Pattern(4000)));
    ASSERT_TRUE(steady.WaitFor(GRANT_5.size() + RESULT_5_OK.size()));
    EXPECT_EQ(steady.Received(), GRANT_5 + RESULT_5_OK);
}

TEST(PeerProgram, SavesCompleteFilesAndRefusesHostileNames)
{
    CTempDir tmp;
    CPeerProcess peer({"--save", QString::fromStdString(tmp.Path())});
    ASSERT_TRUE(peer.IsRunning());
    // What the client received: the grant and the result.
    auto transfer = [&](const Bytes& start, const Bytes& file) {
        CRawClient client(peer.GetPort());
        client.Send(start + Transfer(file));
        client.WaitFor(GRANT_5.size() + RESULT_5_OK.size());
        return client.Received();
    };
    // A file it could not keep is answered as a failure, status 3.
    const Bytes RESULT_5_NOT_SAVED = FromHex("03000007040503");
    const Bytes file = Pattern(7000);
    EXPECT_EQ(transfer(StartMsg("good.hvp"), file), GRANT_5 + RESULT_5_OK);
    EXPECT_EQ(transfer(StartMsg("good.hvp"), Pattern(5)), GRANT_5 + RESULT_5_NOT_SAVED);

    const Bytes hostile[] = {StartMsg("../x"), StartMsg("..\\x"), StartMsg("/etc/x"),
                             StartMsg("a/b"),  StartMsg(""),      StartMsg("a\x01"),
                             StartMsg("."),    StartMsg(".."),    UnterminatedStartMsg('n')};
    for (const auto& start : hostile)
        ASSERT_EQ(transfer(start, Pattern(3000)), GRANT_5 + RESULT_5_NOT_SAVED);
    ASSERT_TRUE(WaitForDoneLines(peer, 2 + std::size(hostile)));

    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.Path()))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"good.hvp"});
    std::ifstream in(tmp.File("good.hvp"), std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), file);

    ASSERT_TRUE(WaitForErrLines(peer, "refused peer=", std::size(hostile)));
    ASSERT_TRUE(WaitForErrLines(peer, "not saved peer=", 1));
    EXPECT_EQ(CountLines(peer.ErrLines(), "refused peer="), std::size(hostile));
    EXPECT_NE(FindErrLine(peer, "name=good.hvp: a file named good.hvp already exists"), "");
}

TEST(PeerProgram, TerminationEndsConnectionsAndRemovesPartialFiles)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SIGTERM for a test to send; its console control events are tried by hand";
#endif
    CTempDir tmp;
    CPeerProcess peer({"--save", QString::fromStdString(tmp.Path()), "--trace"});
    ASSERT_TRUE(peer.IsRunning());
    CRawClient client(peer.GetPort());
    client.Send(StartMsg("partial.hvp") + DataMsg(5, Pattern(1024)));
    ASSERT_TRUE(peer.WaitForLine("type=MSG_DATA"));
    peer.Stop();
    EXPECT_EQ(LineField(peer.FindLine("done "), "bytes"), "1024");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
}

TEST(PeerProgram, CommandLine)
{
    struct SCase
    {
        QStringList args;
        int nExit;
        std::string strOut; // expected within stdout
        std::string strErr; // expected within stderr
    };
    const SCase cases[] = {
        {{"--version"}, 0, std::string("rescue-peer ") + RESCUE_VERSION + "\n", ""},
        {{"--help"}, 0, "--stop-reading-after N", ""},
        {{"--bogus"}, 64, "", "rescue-peer: unknown option '--bogus'\nTry 'rescue-peer --help'"},
        {{"--channel", "5x"}, 64, "", "--channel expects a number from 0 to 4294967295, got '5x'"},
        {{"--status", "256"}, 64, "", "--status expects a number from 0 to 255, got '256'"},
        {{"--read-rate", "fast"},
         64,
         "",
         "--read-rate expects a number from 0 to 18446744073709551615, got 'fast'"},
        {{"--listen", "localhost"}, 64, "", "--listen expects ADDR:PORT"},
        {{"--send-before-grant", "abc"}, 64, "", "expects an even number of hex digits"},
        {{"--save"}, 64, "", "--save expects DIR"},
        {{"--save", "/tmp", "--discard"}, 64, "", "--save and --discard exclude each other"},
        {{"--help"}, 0, "--save-failed-status N", ""},
        {{"--save-failed-status", "256"},
         64,
         "",
         "--save-failed-status expects a number from 0 to 255, got '256'"},
        {{"--save-max", "1G"},
         64,
         "",
         "--save-max expects a number from 0 to 18446744073709551615, got '1G'"},
        {{"--idle-timeout", "-1"}, 64, "", "--idle-timeout expects a number from 0 to 86400, got '-1'"},
        {{"--save", "/nonexistent/rescue-peer", "--listen", "127.0.0.1:0"}, 1, "", "cannot open the folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess process;
        process.start(RESCUE_PEER_PATH, c.args);
        ASSERT_TRUE(process.waitForFinished(GUARD_MS));
        EXPECT_EQ(process.exitCode(), c.nExit);
        EXPECT_NE(process.readAllStandardOutput().toStdString().find(c.strOut), std::string::npos);
        EXPECT_NE(process.readAllStandardError().toStdString().find(c.strErr), std::string::npos);
    }
}

TEST(PeerProgram, OnceServesOneConnectionThenExits)
{
    QProcess process;
    process.start(RESCUE_PEER_PATH, {"--listen", "127.0.0.1:0", "--once"});
    ASSERT_TRUE(ServeUntil([&] { return process.canReadLine(); }));
    const std::string strListen = process.readLine().trimmed().toStdString();
    ASSERT_TRUE(strListen.starts_with("listening on 127.0.0.1:")) << strListen;
    {
        CRawClient client(static_cast<unsigned>(std::stoul(strListen.substr(strListen.rfind(':') + 1))));
        client.Send(StartMsg("once.hvp") + Transfer(Pattern(100)));
        ASSERT_TRUE(client.WaitFor(GRANT_5.size() + RESULT_5_OK.size()));
    }
    ASSERT_TRUE(ServeUntil([&] { return process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().startsWith("done peer=127.0.0.1:"));
}

TEST(PeerProgram, OneProcessServesSeveralLoopbackAddressesOnOnePort)
{
    // After the fixture's 127.0.0.1:0, port 0 means the port that one got.
    CPeerProcess peer({"--listen", "127.0.0.2:0", "--listen", "127.0.0.3:0"});
    ASSERT_TRUE(peer.IsRunning());
    const std::string strPort = std::to_string(peer.GetPort());
    const char* addresses[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
    ASSERT_TRUE(ServeUntil([&] { return CountLines(peer.Lines(), "listening on ") == 3; }));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(peer.Lines()[i], std::string("listening on ") + addresses[i] + ":" + strPort);

    // One client per address, all connected at once.
    std::vector<std::unique_ptr<CRawClient>> clients;
    for (const char* pszAddress : addresses)
        clients.push_back(std::make_unique<CRawClient>(peer.GetPort(), QHostAddress(QString(pszAddress))));
    for (std::size_t i = 0; i < clients.size(); ++i)
        clients[i]->Send(StartMsg("fleet" + std::to_string(i) + ".hvp") + Transfer(Pattern(3000 + i)));
    for (auto& pClient : clients) {
        ASSERT_TRUE(pClient->WaitFor(GRANT_5.size() + RESULT_5_OK.size()));
        EXPECT_EQ(pClient->Received(), GRANT_5 + RESULT_5_OK);
    }
    clients.clear();
    ASSERT_TRUE(WaitForDoneLines(peer, 3));
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string strDone = peer.FindLine("name=fleet" + std::to_string(i) + ".hvp");
        EXPECT_EQ(LineField(strDone, "bytes"), std::to_string(3000 + i)) << strDone;
        EXPECT_EQ(LineField(strDone, "status"), "0") << strDone;
        // Where the client reached it, so that one process serves a fleet of
        // MCUs that its lines tell apart.
        EXPECT_EQ(LineField(strDone, "mcu"), addresses[i] + (":" + strPort)) << strDone;
    }

    // An address and port already served cannot be listened on again.
    QProcess second;
    second.start(RESCUE_PEER_PATH, {"--listen", QString::fromStdString("127.0.0.2:" + strPort)});
    ASSERT_TRUE(second.waitForFinished(GUARD_MS));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_NE(
        second.readAllStandardError().toStdString().find("cannot listen on 127.0.0.2:" + strPort + ": "),
        std::string::npos);
}

namespace {
// The temporary files of the saving in the folder, leftovers included.
std::vector<std::string> PartFiles(const CTempDir& tmp)
{
    std::vector<std::string> parts;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.Path()))
        if (const std::string strName = entry.path().filename().string(); strName.ends_with(".part"))
            parts.push_back(strName);
    return parts;
}
} // namespace

TEST(PeerProgram, SaveOptionsNameWhereAFileWentAndAnswerOneItCouldNotKeep)
{
    CTempDir tmp;
    CPeerProcess peer(
        {"--save", QString::fromStdString(tmp.Path()), "--save-max", "1000", "--save-failed-status", "9"});
    ASSERT_TRUE(peer.IsRunning());
    const std::string strMcu = "127.0.0.1:" + std::to_string(peer.GetPort());
    const struct
    {
        std::string strName;
        std::size_t nSize;
        std::uint8_t nStatus;
    } rows[] = {{".profile", 1000, 0}, {"-x", 10, 0}, {"big.hvp", 1001, 9}, {".profile", 5, 9}};
    std::size_t nDone = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.strName + ", " + std::to_string(row.nSize) + " bytes");
        {
            CRawClient client(peer.GetPort());
            client.Send(StartMsg(row.strName) + Transfer(Pattern(row.nSize)));
            ASSERT_TRUE(client.WaitFor(GRANT_5.size() + RESULT_5_OK.size()));
            EXPECT_EQ(client.Received(), GRANT_5 + ResultMsg(5, row.nStatus));
        }
        // The done line comes once the client has closed.
        ASSERT_TRUE(WaitForDoneLines(peer, ++nDone));
        EXPECT_EQ(LineField(peer.LinesWith("done ").back(), "status"), std::to_string(row.nStatus));
    }
    const auto saved = peer.LinesWith("saved ");
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_TRUE(saved[0].ends_with(" name=.profile bytes=1000 file=_.profile mcu=" + strMcu)) << saved[0];
    EXPECT_TRUE(saved[1].ends_with(" name=-x bytes=10 file=_-x mcu=" + strMcu)) << saved[1];
    EXPECT_NE(FindErrLine(peer, "name=big.hvp: the file grew past the cap of 1000 bytes (--save-max); the "
                                "partial file was removed; the result will carry status 9 mcu=" +
                                    strMcu),
              "");
    EXPECT_NE(FindErrLine(peer, "name=.profile: a file named _.profile already exists"), "");
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.Path()))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"_-x", "_.profile"}));
}

TEST(PeerProgram, AKilledRunsPartialFileIsRemovedAtTheNextStartAndARunningOnesIsKept)
{
    CTempDir tmp;
    const QStringList save{"--save", QString::fromStdString(tmp.Path()), "--trace"};
    // A rescue-peer in the middle of a transfer into the folder, all along.
    CPeerProcess busy(save);
    ASSERT_TRUE(busy.IsRunning());
    CRawClient writing(busy.GetPort());
    writing.Send(StartMsg("busy.hvp") + DataMsg(5, Pattern(1024)));
    ASSERT_TRUE(busy.WaitForLine("type=MSG_DATA"));
    {
        CPeerProcess killed(save);
        ASSERT_TRUE(killed.IsRunning());
        CRawClient client(killed.GetPort());
        client.Send(StartMsg("cut.hvp") + DataMsg(5, Pattern(1024)));
        ASSERT_TRUE(killed.WaitForLine("type=MSG_DATA"));
        killed.Kill();
    }
    ASSERT_EQ(PartFiles(tmp).size(), 2u);

    CPeerProcess next(save);
    ASSERT_TRUE(next.IsRunning());
    EXPECT_NE(FindErrLine(next, "rescue-peer: removed 1 partial file from " + tmp.Path() +
                                    " that a rescue-peer ended mid-transfer left behind"),
              "");
    EXPECT_EQ(PartFiles(tmp).size(), 1u);
    // The running one's transfer goes on to its end.
    writing.Send(Cat({DataMsg(5, Pattern(10)), EndMsg(5)}));
    ASSERT_TRUE(writing.WaitFor(GRANT_5.size() + RESULT_5_OK.size()));
    EXPECT_EQ(writing.Received(), GRANT_5 + RESULT_5_OK);
    ASSERT_TRUE(busy.WaitForLine("saved "));
    EXPECT_TRUE(PartFiles(tmp).empty());
    EXPECT_EQ(std::filesystem::file_size(tmp.File("busy.hvp")), 1034u);
}

#ifndef _WIN32
namespace {
// The CPU time the process has used so far, in seconds.
double CpuSeconds(qint64 nPid)
{
    std::ifstream in("/proc/" + std::to_string(nPid) + "/stat");
    const std::string strStat((std::istreambuf_iterator<char>(in)), {});
    // The fields after the command's name, which is in parentheses.
    std::istringstream fields(strStat.substr(strStat.rfind(')') + 2));
    std::string strField;
    unsigned long long nUser = 0, nSystem = 0;
    for (int i = 3; i <= 15 && fields >> strField; ++i) {
        if (i == 14)
            nUser = std::stoull(strField);
        if (i == 15)
            nSystem = std::stoull(strField);
    }
    return static_cast<double>(nUser + nSystem) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
} // namespace

TEST(PeerProgram, AtTheDescriptorLimitItWaitsAndIdleClientsAreClosed)
{
#ifdef RESCUE_TEST_SANITIZED
    GTEST_SKIP() << "a sanitized rescue-peer checks memory through a pipe of its own, which the descriptor "
                    "limit denies: it reports faults that are not there";
#endif
    // 32 descriptors hold about 20 connections; the other clients wait in the
    // backlog until the idle timeout frees some, round after round.
    constexpr std::size_t CLIENTS = 60;
    CPeerProcess peer({"--idle-timeout", "1"}, "ulimit -n 32 && exec \"$@\"");
    ASSERT_TRUE(peer.IsRunning());
    QElapsedTimer wall;
    wall.start();
    const double dCpuBefore = CpuSeconds(peer.GetPid());
    std::vector<std::unique_ptr<CRawClient>> clients;
    for (std::size_t i = 0; i < CLIENTS; ++i)
        clients.push_back(std::make_unique<CRawClient>(peer.GetPort()));
    for (auto& pClient : clients)
        ASSERT_TRUE(pClient->WaitClosed());
    ASSERT_TRUE(WaitForDoneLines(peer, CLIENTS));
    const double dCpu = CpuSeconds(peer.GetPid()) - dCpuBefore;
    const double dWall = static_cast<double>(wall.elapsed()) / 1000;
    // A peer that spun on the waiting connections would use a core for as
    // long as they waited: a second at least, the idle timeout.
    EXPECT_GE(dWall, 1.0);
    EXPECT_LT(dCpu, dWall / 4) << dCpu << " s of CPU in " << dWall << " s";
    EXPECT_NE(FindErrLine(peer, "rescue-peer: cannot accept a connection on 127.0.0.1:" +
                                    std::to_string(peer.GetPort()) + ": "),
              "");
    ASSERT_TRUE(WaitForErrLines(peer, "note peer=", CLIENTS));
    EXPECT_NE(FindErrLine(
                  peer, ": nothing received for 1 s (--idle-timeout); closing the connection mcu=127.0.0.1:"),
              "");
}

TEST(PeerProgram, ASavedFilesBytesAndItsFolderEntryReachTheDiskInTurn)
{
#ifdef RESCUE_TEST_SANITIZED
    GTEST_SKIP() << "LeakSanitizer cannot run under ptrace, so a sanitized rescue-peer under strace fails";
#endif
    // No power can be cut in a test; the system calls show the order that
    // makes a cut harmless: the file's bytes synced before it gets its name,
    // the folder synced after, before the MCU answers.
    QProcess probe;
    probe.start("strace", {"-qq", "-e", "trace=none", "true"});
    if (!probe.waitForFinished(GUARD_MS) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        GTEST_SKIP() << "strace cannot trace a program here: "
                     << (probe.error() == QProcess::FailedToStart
                             ? std::string("strace is missing")
                             : probe.readAllStandardError().toStdString());
    CTempDir tmp, traceDir;
    const std::string strTrace = traceDir.File("calls");
    // --once: the peer, and strace with it, end after the one connection.
    CPeerProcess peer({"--save", QString::fromStdString(tmp.Path()), "--once"},
                      "exec strace -f -q -e trace=fsync,fdatasync,renameat2,linkat -o \"" + strTrace +
                          "\" \"$@\"");
    ASSERT_TRUE(peer.IsRunning());
    {
        CRawClient client(peer.GetPort());
        client.Send(StartMsg("synced.hvp") + Transfer(Pattern(5000)));
        ASSERT_TRUE(client.WaitFor(GRANT_5.size() + RESULT_5_OK.size()));
        EXPECT_EQ(client.Received(), GRANT_5 + RESULT_5_OK);
    }
    const auto readTrace = [&] {
        std::ifstream in(strTrace);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // strace has written every call once it has ended, with the peer.
    ASSERT_TRUE(ServeUntil([&] { return peer.HasEnded(); }));
    std::istringstream trace(readTrace());
    std::vector<std::string> calls;
    for (std::string strLine; std::getline(trace, strLine);)
        // Without the thread's id, which strace pads to a width of its own.
        calls.push_back(
            strLine.substr(std::min(strLine.find_first_not_of(' ', strLine.find(' ')), strLine.size())));
    const auto rename = std::find_if(calls.begin(), calls.end(), [](const std::string& s) {
        return s.find("\"synced.hvp\"") != std::string::npos && s.ends_with("= 0");
    });
    ASSERT_NE(rename, calls.end()) << "no rename to synced.hvp among the calls";
    const std::string strDir =
        rename->substr(rename->find('(') + 1, rename->find(',') - rename->find('(') - 1);
    const auto synced = [&](auto from, auto to, bool bFolder) {
        return std::any_of(from, to, [&](const std::string& s) {
            const bool bSync = (s.starts_with("fsync(") || s.starts_with("fdatasync(")) && s.ends_with("= 0");
            return bSync && (s.find("(" + strDir + ")") != std::string::npos) == bFolder;
        });
    };
    EXPECT_TRUE(synced(calls.begin(), rename, false)) << "the file was not synced before its rename";
    EXPECT_TRUE(synced(rename + 1, calls.end(), true))
        << "the folder " << strDir << " was not synced after it";
}

TEST(PeerProgram, OnAFullDiskTheFileIsNotSavedAndTheResultSaysSo)
{
    CTempDir tmp;
    // A small disk of its own: a tmpfs in a mount namespace of the peer's.
    QProcess probe;
    probe.start("unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$0\"",
                            QString::fromStdString(tmp.Path())});
    if (!probe.waitForFinished(GUARD_MS) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        GTEST_SKIP() << "no mount namespace can be made here (unshare -rm): "
                     << (probe.error() == QProcess::FailedToStart
                             ? std::string("unshare is missing")
                             : probe.readAllStandardError().toStdString());
    CPeerProcess peer(
        {"--save", QString::fromStdString(tmp.Path())},
        "exec unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs \"$1\" && shift && exec \"$@\"' "
        "sh \"" +
            tmp.Path() + "\" \"$@\"");
    ASSERT_TRUE(peer.IsRunning());
    const struct
    {
        const char* pszName;
        std::size_t nSize;
        std::uint8_t nStatus;
    } rows[] = {{"fits.hvp", 10000, 0}, {"big.hvp", 200000, 3}, {"after.hvp", 10000, 0}};
    std::size_t nDone = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszName);
        {
            CRawClient client(peer.GetPort());
            client.Send(StartMsg(row.pszName) + Transfer(Pattern(row.nSize)));
            ASSERT_TRUE(client.WaitFor(GRANT_5.size() + RESULT_5_OK.size()));
            EXPECT_EQ(client.Received(), GRANT_5 + ResultMsg(5, row.nStatus));
        }
        // The done line comes once the client has closed.
        ASSERT_TRUE(WaitForDoneLines(peer, ++nDone));
    }
    const std::string strLine = FindErrLine(peer, "not saved peer=");
    EXPECT_NE(strLine.find(" name=big.hvp: cannot write "), std::string::npos) << strLine;
    EXPECT_NE(strLine.find("; the result will carry status 3 mcu=127.0.0.1:"), std::string::npos) << strLine;
    // The partial file went, or the file after it would not have fitted.
    EXPECT_EQ(peer.LinesWith("saved ").size(), 2u);
    // The disk was the peer's alone: nothing of it is in the folder out here.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
}
#endif
