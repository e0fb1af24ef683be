// rescue-send as its users run it: the real binary against the real rescue-peer
// on loopback, judged by its exit status, its summary, its JSON events and what
// the peer received.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Version.h"
#include "kit/ErrorText.h"
#include "kit/File.h"
#include "support/DroppingLink.h"
#include "support/LoopbackHosts.h"
#include "support/PeerProcess.h"
#include "support/PlatformErrors.h"

#ifndef RESCUE_SEND_PATH
#error "tests/send needs the rescue-send target"
#endif

namespace {
using namespace std::chrono_literals;

std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::size_t nStart = 0;
    for (std::size_t nEnd; (nEnd = strText.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1)
        lines.push_back(strText.substr(nStart, nEnd - nStart));
    return lines;
}

bool StartsWith(const std::string& strText, const std::string& strPrefix)
{
    return strText.rfind(strPrefix, 0) == 0;
}

// How a run is started, beyond its arguments.
struct SSendSetup
{
    std::string strStdin;       // written to standard input before it is closed
    std::string strShellBefore; // shell commands run first in the tool's process (ulimit)
    std::string strLanguage;    // the tool's LANG; empty for the tests' own (English)
};

// One run of rescue-send, its output collected while it runs. Standard input is
// a closed pipe, as in a script: no terminal, nobody to answer a question.
class CSendRun
{
public:
    explicit CSendRun(const QStringList& args, const SSendSetup& setup = {})
    {
        if (!setup.strLanguage.empty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("LANG", QString::fromStdString(setup.strLanguage));
            m_process.setProcessEnvironment(env);
        }
        if (setup.strShellBefore.empty())
            m_process.start(QString::fromUtf8(RESCUE_SEND_PATH), args);
        else
            m_process.start(
                "/bin/sh",
                QStringList{"-c", QString::fromStdString(setup.strShellBefore) + " && exec \"$0\" \"$@\"",
                            QString::fromUtf8(RESCUE_SEND_PATH)} +
                    args);
        m_process.waitForStarted(10000);
        m_process.write(QByteArray::fromStdString(setup.strStdin));
        m_process.closeWriteChannel();
    }
    qint64 GetPid() const { return m_process.processId(); }
    ~CSendRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool WaitForOutput(const std::string& strNeedle)
    {
        return ServeUntil([&] { return Out().find(strNeedle) != std::string::npos; }, 30s);
    }
    void Terminate() { m_process.terminate(); }

    // The exit status, or -1 when the tool crashed or did not end.
    int Finish()
    {
        if (!ServeUntil([&] { return m_process.state() == QProcess::NotRunning; }, 60s))
            return -1;
        Drain();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    const std::string& Out()
    {
        Drain();
        return m_strOut;
    }
    const std::string& Err()
    {
        Drain();
        return m_strErr;
    }

private:
    void Drain()
    {
        m_strOut += m_process.readAllStandardOutput().toStdString();
        m_strErr += m_process.readAllStandardError().toStdString();
    }

    QProcess m_process;
    std::string m_strOut, m_strErr;
};

QStringList PortArgs(unsigned nPort)
{
    return {"--port", QString::number(nPort)};
}

// The events of a --json run; every line must be one JSON object naming an
// event and an address.
std::vector<QJsonObject> ParseEvents(const std::string& strOut)
{
    std::vector<QJsonObject> events;
    for (const std::string& strLine : SplitLines(strOut)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(strLine), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << strLine;
        EXPECT_TRUE(doc.isObject()) << strLine;
        EXPECT_TRUE(doc.object().value("event").isString()) << strLine;
        EXPECT_TRUE(doc.object().value("address").isString()) << strLine;
        events.push_back(doc.object());
    }
    return events;
}

std::vector<std::string> EventNames(const std::vector<QJsonObject>& events)
{
    std::vector<std::string> names;
    for (const auto& event : events)
        names.push_back(event.value("event").toString().toStdString());
    return names;
}

// ---------------------------------------------------------------------------
// Exit status and summary against every way an MCU can answer

enum class EMcu
{
    Peer,       // rescue-peer with the row's arguments
    ClosedPort, // nothing listens on the port any more
};

enum class EPacketFile
{
    Present,
    Missing,
    LockedElsewhere, // another program holds it open
};

struct SOutcomeCase
{
    const char* pszName;
    QStringList peerArgs;
    QStringList sendArgs;
    std::size_t nFileSize;
    int nExit;
    std::string strSummary;          // the summary line after "127.0.0.1: " starts so
    const char* pszReboot = nullptr; // the peer's reboot= when checked
    EMcu mcu = EMcu::Peer;
    EPacketFile file = EPacketFile::Present;
};

const std::string CLOSED_EARLY = "Connection closed by the MCU before its verdict.";
constexpr std::size_t SMALL = 100'000;
// Larger than everything loopback's socket buffers can hold, so the sender
// really stalls when the peer stops reading.
constexpr std::size_t LARGER_THAN_BUFFERS = 32u << 20;

const std::vector<SOutcomeCase>& OutcomeCases()
{
    static const std::vector<SOutcomeCase> s_cases = {
        {"reboot asked for", {}, {"--reboot"}, SMALL, 0, "rescued", "yes"},
        {"reboot refused", {}, {"--no-reboot"}, SMALL, 0, "rescued", "no"},
        {"no terminal to ask, no reboot", {}, {}, SMALL, 0, "rescued", "no"},
        {"empty file", {}, {}, 0, 0, "rescued", "no"},
        {"whole slices only", {}, {}, 10 * 1024, 0, "rescued"},
        {"replies dripped", {"--drip"}, {}, SMALL, 0, "rescued"},
        {"replies joined", {"--join"}, {}, SMALL, 0, "rescued"},
        {"grant of 255 first", {"--grant-255-first"}, {}, SMALL, 0, "rescued"},
        {"second grant", {"--second-grant", "9"}, {}, SMALL, 0, "rescued"},
        {"invalid channel", {"--status", "1"}, {}, SMALL, 1, "Invalid channel number!"},
        {"invalid packet file", {"--status", "2"}, {}, SMALL, 2, "The packet file is invalid!"},
        {"another status", {"--status", "7"}, {}, SMALL, 3, "The MCU answered with result status 7."},
        {"refused", {}, {}, SMALL, 4, "Connection refused", nullptr, EMcu::ClosedPort},
        {"closed mid-transfer", {"--close-after", "2000"}, {}, SMALL, 4, CLOSED_EARLY},
        {"reset mid-transfer", {"--reset-after", "2000"}, {}, SMALL, 4, CLOSED_EARLY},
        {"half-closed instead of a verdict", {"--half-close"}, {}, SMALL, 4, CLOSED_EARLY},
        {"no grant",
         {"--no-grant"},
         {"--grant-timeout", "0.5"},
         SMALL,
         5,
         "Timed out after 0.5 s waiting for a channel grant."},
        {"stops reading",
         {"--stop-reading-after", "65536"},
         {"--idle-timeout", "0.5"},
         LARGER_THAN_BUFFERS,
         5,
         "The MCU accepted no data for 0.5 s."},
        {"verdict for another channel",
         {"--result-channel", "9"},
         {"--verdict-timeout", "0.5"},
         SMALL,
         5,
         "Timed out after 0.5 s waiting for the MCU's verdict."},
        {"missing file",
         {},
         {},
         SMALL,
         6,
         "Cannot open the file ",
         nullptr,
         EMcu::Peer,
         EPacketFile::Missing},
        {"file held by another program",
         {},
         {},
         SMALL,
         6,
         "Cannot open the file ",
         nullptr,
         EMcu::Peer,
         EPacketFile::LockedElsewhere},
    };
    return s_cases;
}

TEST(RescueSend, ExitStatusAndSummaryForEachWayTheMcuAnswers)
{
    for (const SOutcomeCase& c : OutcomeCases()) {
        SCOPED_TRACE(c.pszName);
        CTempDir dir;
        const std::string strFile = c.file == EPacketFile::Missing ? dir.File("missing.hvp")
                                                                   : dir.MakeFile("system.hvp", c.nFileSize);
        CFile lockedElsewhere;
        if (c.file == EPacketFile::LockedElsewhere) {
            ASSERT_TRUE(lockedElsewhere.OpenReadExclusive(strFile));
        }

        CPeerProcess peer(c.peerArgs);
        ASSERT_TRUE(peer.IsRunning());
        const unsigned nPort = peer.GetPort();
        if (c.mcu == EMcu::ClosedPort)
            peer.Stop();

        CSendRun run(PortArgs(nPort) + c.sendArgs +
                     QStringList{QString::fromStdString(strFile), "127.0.0.1"});
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
        const auto summary = SplitLines(run.Out());
        ASSERT_EQ(summary.size(), 1u) << run.Out();
        EXPECT_TRUE(StartsWith(summary[0], "127.0.0.1: " + c.strSummary)) << summary[0];

        if (c.nExit == 0) {
            ASSERT_TRUE(peer.WaitForLine("done "));
            const std::string strDone = peer.FindLine("done ");
            EXPECT_EQ(LineField(strDone, "name"), "system.hvp");
            EXPECT_EQ(LineField(strDone, "bytes"), std::to_string(c.nFileSize));
            EXPECT_EQ(LineField(strDone, "sha256"), Sha256Hex(strFile));
            EXPECT_EQ(LineField(strDone, "end"), "yes");
        }
        if (c.pszReboot) {
            ASSERT_TRUE(peer.WaitForLine("done "));
            EXPECT_EQ(LineField(peer.FindLine("done "), "reboot"), c.pszReboot);
        }
    }
}

// ---------------------------------------------------------------------------
// The command line

TEST(RescueSend, BadUsageSaysWhatWasExpectedAndPointsToHelp)
{
    const struct
    {
        QStringList args;
        std::string strError;
    } cases[] = {
        {{}, "missing FILE and ADDRESS"},
        {{"f.hvp"}, "missing ADDRESS after FILE 'f.hvp'"},
        {{"f.hvp", "1.2.3"}, "'1.2.3' is not a dotted IPv4 address (expected four numbers from 0 to 255"},
        {{"f.hvp", "127.0.0.1", "256.0.0.1"}, "'256.0.0.1' is not a dotted IPv4 address"},
        {{"f.hvp", "mcu.local"}, "'mcu.local' is not a dotted IPv4 address"},
        {{"f.hvp", "010.0.0.1"}, "'010.0.0.1' is not a dotted IPv4 address"},
        {{"f.hvp", "127.0.0.1", "0.0.0.0"}, "'0.0.0.0' is not an MCU's address"},
        {{"--frobnicate", "f.hvp", "127.0.0.1"}, "unknown option '--frobnicate'"},
        {{"--port", "70000", "f.hvp", "127.0.0.1"},
         "invalid value '70000' for --port (expected a port number from 1 to 65535)"},
        {{"--idle-timeout", "-1", "f.hvp", "127.0.0.1"},
         "invalid value '-1' for --idle-timeout (expected seconds"},
        {{"--grant-timeout=soon", "f.hvp", "127.0.0.1"}, "invalid value 'soon' for --grant-timeout"},
        {{"f.hvp", "127.0.0.1", "--verdict-timeout"}, "option '--verdict-timeout' needs a value"},
        {{"--reboot", "--no-reboot", "f.hvp", "127.0.0.1"},
         "--reboot and --no-reboot cannot be given together"},
        {{"f.hvp", "127.0.0.1", "127.0.0.2", "127.0.0.1"},
         "address 127.0.0.1 is given twice (argument 2 and argument 4); two sessions to one MCU would "
         "corrupt "
         "its rescue"},
        {{"f.hvp", "127.0.0.9-3"}, "range '127.0.0.9-3' ends before it starts"},
        {{"--parallel", "0", "f.hvp", "127.0.0.1"}, "invalid value '0' for --parallel"},
        {{"--addresses", "/nonexistent/rack.txt", "f.hvp"},
         "cannot open the address file '/nonexistent/rack.txt'"},
        {{"--scan"}, "missing RANGE after --scan (expected: rescue-send --scan [options] RANGE..., like"},
        {{"--scan", "10.0.0.0/8"}, "'10.0.0.0/8' covers 16777214 addresses (expected at most 65536"},
        {{"--scan", "10.0.0.1", "10.0.0.x"}, "'10.0.0.x' is not an IPv4 address (expected a network like"},
        {{"--scan", "--reboot", "10.0.0.0/24"},
         "option '--reboot' cannot be used with --scan (a scan sends nothing; expected only --port,"},
        {{"--scan", "--connect-timeout", "0", "10.0.0.0/24"},
         "invalid value '0' for --connect-timeout with --scan (expected seconds above 0, like 0.3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        CSendRun run(c.args);
        EXPECT_EQ(run.Finish(), 64);
        EXPECT_EQ(run.Out(), "");
        const auto lines = SplitLines(run.Err());
        ASSERT_EQ(lines.size(), 2u) << run.Err();
        EXPECT_TRUE(StartsWith(lines[0], "rescue-send: " + c.strError)) << lines[0];
        EXPECT_EQ(lines[1], "Try 'rescue-send --help'.");
    }
}

TEST(RescueSend, VersionAndHelp)
{
    CSendRun version({"--version"});
    EXPECT_EQ(version.Finish(), 0);
    EXPECT_EQ(version.Out(), std::string("rescue-send ") + RESCUE_VERSION + "\n");

    CSendRun help({"--help"});
    EXPECT_EQ(help.Finish(), 0);
    EXPECT_TRUE(StartsWith(help.Out(), "Usage: rescue-send [options] FILE ADDRESS...\n"));
    for (const char* pszOption :
         {"--port", "--reboot", "--no-reboot", "--connect-timeout", "--grant-timeout", "--verdict-timeout",
          "--idle-timeout", "--quiet", "--json", "--scan", "Exit status"})
        EXPECT_NE(help.Out().find(pszOption), std::string::npos) << pszOption;
}

// ---------------------------------------------------------------------------
// --scan: what listens on the rescue port, on loopback addresses only

// Simulated MCUs on some addresses of a range, a silent host on one; nothing
// listens on the others, which refuse.
struct SScanHosts
{
    SScanHosts(const std::vector<std::string>& answering, const std::string& strSilent)
        : peer(ListenOn(answering)), silent(strSilent, peer.GetPort())
    {
    }
    bool IsReady() const { return peer.IsRunning() && silent.IsReady(); }

    CPeerProcess peer;
    CSilentHost silent;
};

std::vector<std::string> Sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(RescueSendScan, PrintsEachAddressThatAnswersAndExitsByWhetherAnyDid)
{
    SScanHosts hosts({"127.82.0.2", "127.82.0.5"}, "127.82.0.4");
    ASSERT_TRUE(hosts.IsReady());
    const std::string strPort = std::to_string(hosts.peer.GetPort());
    const std::string strNote = " (an answer means something listens there, not that it is an MCU)";
    const struct
    {
        const char* pszName;
        QStringList args;
        int nExit;
        std::vector<std::string> answered;
        std::string strSummary; // the last line on standard error; "" for none at all
    } cases[] = {
        {"two of six answer",
         {"127.82.0.1-6"},
         0,
         {"127.82.0.2", "127.82.0.5"},
         "rescue-send: 2 of 6 addresses answered on port " + strPort +
             "; 3 refused or unreachable, 1 silent for 0.3 s" + strNote},
        {"ranges together, each address once",
         {"127.82.0.5", "127.82.0.4/31", "127.82.0.1-3"},
         0,
         {"127.82.0.2", "127.82.0.5"},
         "rescue-send: 2 of 5 addresses answered on port " + strPort +
             "; 2 refused or unreachable, 1 silent for 0.3 s" + strNote},
        {"none answers",
         {"127.82.1.1-4"},
         4,
         {},
         "rescue-send: 0 of 4 addresses answered on port " + strPort +
             "; 4 refused or unreachable, 0 silent for 0.3 s"},
        {"a shorter wait, quiet",
         {"--quiet", "--connect-timeout", "0.1", "127.82.0.1-6"},
         0,
         {"127.82.0.2", "127.82.0.5"},
         ""},
        {"json",
         {"--json", "--parallel", "2", "127.82.0.1-6"},
         0,
         {"127.82.0.2", "127.82.0.5"},
         "rescue-send: 2 of 6 addresses answered on port " + strPort +
             "; 3 refused or unreachable, 1 silent for 0.3 s" + strNote},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSendRun run(PortArgs(hosts.peer.GetPort()) + QStringList{"--scan"} + c.args);
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
        std::vector<std::string> answered;
        if (c.args.contains("--json")) {
            for (const QJsonObject& event : ParseEvents(run.Out())) {
                EXPECT_EQ(event.value("event").toString(), "answered");
                EXPECT_EQ(event.value("port").toInt(), static_cast<int>(hosts.peer.GetPort()));
                EXPECT_TRUE(event.value("response_ms").isDouble());
                answered.push_back(event.value("address").toString().toStdString());
            }
        } else {
            answered = SplitLines(run.Out());
        }
        // In the order they answered: any order.
        EXPECT_EQ(Sorted(answered), c.answered);
        const auto errLines = SplitLines(run.Err());
        if (c.strSummary.empty()) {
            EXPECT_EQ(run.Err(), "");
        } else {
            ASSERT_EQ(errLines.size(), 2u) << run.Err();
            EXPECT_TRUE(StartsWith(errLines[0], "rescue-send: searching ")) << errLines[0];
            EXPECT_EQ(errLines[1], c.strSummary);
        }
    }
    // Every probe closed its connection before sending a byte.
    ASSERT_TRUE(ServeUntil([&] { return DoneLines(hosts.peer).size() == 8; }));
    for (const std::string& strLine : DoneLines(hosts.peer)) {
        EXPECT_EQ(LineField(strLine, "name"), "") << strLine;
        EXPECT_EQ(LineField(strLine, "bytes"), "0") << strLine;
    }
}

TEST(RescueSendScan, ItsOutputFeedsAddressesAndEveryMcuFoundIsRescued)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 3000);
    SScanHosts hosts({"127.83.0.3", "127.83.0.6", "127.83.0.7"}, "127.83.0.1");
    ASSERT_TRUE(hosts.IsReady());

    CSendRun scan(PortArgs(hosts.peer.GetPort()) + QStringList{"--scan", "--quiet", "127.83.0.0/28"});
    ASSERT_EQ(scan.Finish(), 0) << scan.Err();
    CSendRun send(PortArgs(hosts.peer.GetPort()) + QStringList{"--no-reboot", "--quiet", "--addresses", "-",
                                                               QString::fromStdString(strFile)},
                  {scan.Out(), ""});
    ASSERT_EQ(send.Finish(), 0) << send.Err();
    EXPECT_EQ(
        Sorted(SplitLines(send.Out())),
        (std::vector<std::string>{"127.83.0.3: rescued", "127.83.0.6: rescued", "127.83.0.7: rescued"}));
    const std::string strSha = Sha256Hex(strFile);
    ASSERT_TRUE(ServeUntil([&] { return DoneLines(hosts.peer).size() == 6; }));
    std::size_t nRescued = 0;
    for (const std::string& strLine : DoneLines(hosts.peer))
        nRescued += LineField(strLine, "sha256") == strSha && LineField(strLine, "end") == "yes";
    EXPECT_EQ(nRescued, 3u);

    // Nothing answered: nothing to rescue, as with an empty address list.
    CSendRun none(PortArgs(hosts.peer.GetPort()) + QStringList{"--scan", "--quiet", "127.83.1.1-3"});
    ASSERT_EQ(none.Finish(), 4) << none.Err();
    EXPECT_EQ(none.Out(), "");
    CSendRun empty(PortArgs(hosts.peer.GetPort()) +
                       QStringList{"--no-reboot", "--addresses", "-", QString::fromStdString(strFile)},
                   {none.Out(), ""});
    EXPECT_EQ(empty.Finish(), 64) << empty.Err();
}

// ---------------------------------------------------------------------------
// What scripts and people see while it runs

TEST(RescueSend, JsonGivesOneObjectPerEventInOrder)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());

    CSendRun run(PortArgs(peer.GetPort()) +
                 QStringList{"--json", "--reboot", QString::fromStdString(strFile), "127.0.0.1"});
    ASSERT_EQ(run.Finish(), 0) << run.Err();
    const auto events = ParseEvents(run.Out());
    ASSERT_GE(events.size(), 6u);

    // connected, granted, progress..., sent, result, rebooted
    auto names = EventNames(events);
    EXPECT_EQ(names.front(), "connected");
    EXPECT_EQ(events.front().value("port").toInt(), static_cast<int>(peer.GetPort()));
    EXPECT_EQ(names[1], "granted");
    EXPECT_EQ(events[1].value("channel").toInt(), 5);
    const std::vector<std::string> tail(names.end() - 3, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"sent", "result", "rebooted"}));
    int nLastPercent = -1;
    for (std::size_t i = 2; i + 3 < events.size(); ++i) {
        EXPECT_EQ(names[i], "progress");
        const int nPercent = events[i].value("percent").toInt();
        EXPECT_GT(nPercent, nLastPercent);
        EXPECT_EQ(events[i].value("size").toInteger(), static_cast<qint64>(SMALL));
        nLastPercent = nPercent;
    }
    EXPECT_EQ(nLastPercent, 100);
    EXPECT_EQ(events[events.size() - 3].value("bytes").toInteger(), static_cast<qint64>(SMALL));
    EXPECT_EQ(events[events.size() - 2].value("status").toInt(), 0);
    for (const auto& event : events)
        EXPECT_EQ(event.value("address").toString(), "127.0.0.1");
    // Standard output holds only events; the summary goes to standard error.
    EXPECT_NE(run.Err().find("127.0.0.1: rescued\n"), std::string::npos) << run.Err();
}

// A person reads the summary in the system's language; a program reads the
// JSON, which stays English.
TEST(RescueSend, SummaryFollowsTheSystemsLanguageAndJsonStaysEnglish)
{
#ifdef _WIN32
    GTEST_SKIP() << "wine takes a program's language from its own start, not from LANG set here";
#endif
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());

    CSendRun run(PortArgs(peer.GetPort()) +
                     QStringList{"--json", "--no-reboot", QString::fromStdString(strFile), "127.0.0.1"},
                 {.strLanguage = "de_DE.UTF-8"});
    ASSERT_EQ(run.Finish(), 0) << run.Err();
    EXPECT_NE(run.Err().find("127.0.0.1: gerettet\n"), std::string::npos) << run.Err();
    const auto events = ParseEvents(run.Out());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("event").toString(), "result");
    EXPECT_EQ(events.back().value("message").toString(), "System is rescued successfully.");
}

TEST(RescueSend, JsonErrorsCarryTheExitStatusAndEscapedText)
{
    CTempDir dir;
    CPeerProcess peer({"--status", "2"});
    ASSERT_TRUE(peer.IsRunning());
    const std::string strOddPath = dir.File("quote\" back\\slash\ttab.hvp");
    const struct
    {
        std::string strFile;
        int nExit;
        std::string strMessage;
    } cases[] = {
        {dir.MakeFile("system.hvp", SMALL), 2, "The packet file is invalid!"},
        {strOddPath, 6, "Cannot open the file " + strOddPath + " (" + GetSystemErrorText(ERR_ODD_NAME) + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strMessage);
        CSendRun run(PortArgs(peer.GetPort()) +
                     QStringList{"--json", QString::fromStdString(c.strFile), "127.0.0.1"});
        EXPECT_EQ(run.Finish(), c.nExit);
        const auto events = ParseEvents(run.Out());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().value("event").toString(), "error");
        EXPECT_EQ(events.back().value("code").toInt(), c.nExit);
        EXPECT_EQ(events.back().value("message").toString().toStdString(), c.strMessage);
    }
}

TEST(RescueSend, PlainProgressEveryTenPercentUnlessQuiet)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());

    CSendRun loud(PortArgs(peer.GetPort()) + QStringList{QString::fromStdString(strFile), "127.0.0.1"});
    ASSERT_EQ(loud.Finish(), 0);
    std::vector<std::string> percents;
    for (const std::string& strLine : SplitLines(loud.Err())) {
        ASSERT_TRUE(StartsWith(strLine, "127.0.0.1: ")) << strLine;
        percents.push_back(strLine.substr(11, strLine.find('%') - 11));
    }
    EXPECT_EQ(percents,
              (std::vector<std::string>{"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}));

    CSendRun quiet(PortArgs(peer.GetPort()) +
                   QStringList{"--quiet", QString::fromStdString(strFile), "127.0.0.1"});
    ASSERT_EQ(quiet.Finish(), 0);
    EXPECT_EQ(quiet.Err(), "");
    EXPECT_EQ(quiet.Out(), "127.0.0.1: rescued\n");
}

TEST(RescueSend, PercentAndBytesAgreeAndEndAtTheFileSize)
{
    // Header bytes count toward the bar, not toward what a person reads: a small
    // file must not read 100 % with a third of it still to go.
    CTempDir dir;
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    for (std::size_t nSize : {std::size_t{3000}, std::size_t{1018}, std::size_t{10 * 1024}, SMALL}) {
        SCOPED_TRACE(nSize);
        const std::string strFile = dir.MakeFile("system-" + std::to_string(nSize) + ".hvp", nSize);

        CSendRun json(PortArgs(peer.GetPort()) +
                      QStringList{"--json", QString::fromStdString(strFile), "127.0.0.1"});
        ASSERT_EQ(json.Finish(), 0) << json.Err();
        qint64 nLastBytes = -1;
        for (const auto& event : ParseEvents(json.Out())) {
            if (event.value("event").toString() != "progress")
                continue;
            const qint64 nBytes = event.value("bytes").toInteger();
            EXPECT_EQ(event.value("percent").toInteger(), nBytes * 100 / static_cast<qint64>(nSize));
            nLastBytes = nBytes;
        }
        EXPECT_EQ(nLastBytes, static_cast<qint64>(nSize));

        CSendRun plain(PortArgs(peer.GetPort()) + QStringList{QString::fromStdString(strFile), "127.0.0.1"});
        ASSERT_EQ(plain.Finish(), 0);
        const auto lines = SplitLines(plain.Err());
        ASSERT_FALSE(lines.empty());
        if (nSize == 3000) {
            EXPECT_EQ(lines.back(), "127.0.0.1: 100% (2.9 KiB of 2.9 KiB)");
        }
        EXPECT_TRUE(StartsWith(lines.back(), "127.0.0.1: 100% (")) << lines.back();
    }
}

// ---------------------------------------------------------------------------
// Several MCUs

TEST(RescueSend, ThreeMcusRescuedInParallel)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 1u << 20);
    // Each verdict waits long enough that a tool serving one MCU after another
    // could not have all three granted before the first verdict. One simulated
    // MCU per loopback address, all on one port.
    const QStringList delay{"--verdict-delay", "1000"};
    std::vector<std::unique_ptr<CPeerProcess>> peers;
    peers.push_back(std::make_unique<CPeerProcess>(delay));
    ASSERT_TRUE(peers[0]->IsRunning());
    const QString strPort = QString::number(peers[0]->GetPort());
    for (const char* pszAddress : {"127.0.0.2", "127.0.0.3"}) {
        peers.push_back(
            std::make_unique<CPeerProcess>(delay + QStringList{"--listen", pszAddress + (":" + strPort)}));
        ASSERT_TRUE(peers.back()->IsRunning());
    }

    CSendRun run(PortArgs(peers[0]->GetPort()) + QStringList{"--json", "--reboot",
                                                             QString::fromStdString(strFile), "127.0.0.1",
                                                             "127.0.0.2", "127.0.0.3"});
    ASSERT_EQ(run.Finish(), 0) << run.Err();
    EXPECT_EQ(run.Err().substr(run.Err().find("127.0.0.1: rescued")),
              "127.0.0.1: rescued\n127.0.0.2: rescued\n127.0.0.3: rescued\n");

    const auto names = EventNames(ParseEvents(run.Out()));
    const auto firstResult = std::find(names.begin(), names.end(), "result");
    EXPECT_EQ(std::count(names.begin(), firstResult, "granted"), 3);
    EXPECT_EQ(std::count(names.begin(), names.end(), "rebooted"), 3);

    for (auto& pPeer : peers) {
        ASSERT_TRUE(pPeer->WaitForLine("done "));
        const std::string strLine = pPeer->FindLine("done ");
        EXPECT_EQ(LineField(strLine, "sha256"), Sha256Hex(strFile)) << strLine;
        EXPECT_EQ(LineField(strLine, "end"), "yes") << strLine;
        EXPECT_EQ(LineField(strLine, "reboot"), "yes") << strLine;
    }
}

TEST(RescueSend, SeveralAddressesExitWithTheFirstFailureInArgumentOrder)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    // The peer answers on 127.0.0.1 only; 127.0.0.2 on the same port refuses, and
    // refuses sooner than the peer's verdict comes.
    CPeerProcess peer({"--status", "2"});
    const std::string strRefused = GetSystemErrorText(ERR_CONNECTION_REFUSED);
    ASSERT_TRUE(peer.IsRunning());
    const struct
    {
        QStringList addresses;
        int nExit;
        std::string strSummary;
    } cases[] = {
        {{"127.0.0.1", "127.0.0.2"},
         2,
         "127.0.0.1: The packet file is invalid!\n127.0.0.2: " + strRefused + "\n"},
        {{"127.0.0.2", "127.0.0.1"},
         4,
         "127.0.0.2: " + strRefused + "\n127.0.0.1: The packet file is invalid!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addresses.join(' ').toStdString());
        CSendRun run(PortArgs(peer.GetPort()) + QStringList{"--quiet", QString::fromStdString(strFile)} +
                     c.addresses);
        EXPECT_EQ(run.Finish(), c.nExit);
        EXPECT_EQ(run.Out(), c.strSummary);
    }
}

TEST(RescueSend, TerminationStopsTheTransferWithoutAnEnd)
{
#ifdef _WIN32
    GTEST_SKIP()
        << "Windows has no SIGTERM; its console control events end the tool, tried by hand (docs/windows.md)";
#endif
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", LARGER_THAN_BUFFERS);
    CPeerProcess peer({"--stop-reading-after", "65536"});
    ASSERT_TRUE(peer.IsRunning());

    CSendRun run(PortArgs(peer.GetPort()) +
                 QStringList{"--json", QString::fromStdString(strFile), "127.0.0.1"});
    ASSERT_TRUE(run.WaitForOutput("\"granted\""));
    run.Terminate();
    EXPECT_EQ(run.Finish(), 128 + 15);
    const auto events = ParseEvents(run.Out());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("event").toString(), "error");
    EXPECT_EQ(events.back().value("message").toString(), "interrupted");
    const auto names = EventNames(events);
    EXPECT_EQ(std::count(names.begin(), names.end(), "sent"), 0);
    EXPECT_NE(run.Err().find("127.0.0.1: interrupted\n"), std::string::npos);
}
// ---------------------------------------------------------------------------
// The connection watch

// The watch's bound for the runs started while it lives, shortened so that
// they take seconds; the shipped bound is 90 s. Not below 2 s: Linux probes a
// shut window at least a second apart (docs/connection-watch.md).
class CShortWatch
{
public:
    explicit CShortWatch(std::chrono::milliseconds tBound)
    {
        qputenv("RESCUE_TEST_WATCH_BOUND_MS", QByteArray::number(static_cast<qlonglong>(tBound.count())));
    }
    ~CShortWatch() { qunsetenv("RESCUE_TEST_WATCH_BOUND_MS"); }
};

TEST(RescueSendWatch, AnMcuThatStopsReadingIsAStallForTheIdleTimeoutNotALostConnection)
{
    // Three times the watch's bound without a byte taken: the MCU answers
    // every probe of its shut window, so only the idle timeout ends the
    // transfer.
    const CShortWatch watch(2s);
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", LARGER_THAN_BUFFERS);
    CPeerProcess peer({"--stop-reading-after", "65536"});
    ASSERT_TRUE(peer.IsRunning());
    CSendRun run(PortArgs(peer.GetPort()) +
                 QStringList{"--idle-timeout", "6", QString::fromStdString(strFile), "127.0.0.1"});
    EXPECT_EQ(run.Finish(), 5);
    EXPECT_EQ(run.Out(), "127.0.0.1: The MCU accepted no data for 6 s.\n");
}

TEST(RescueSendWatch, AVanishedMcuIsReportedInEveryPhaseWithNoTimeoutOfItsOwn)
{
    if (const std::string strWhy = CDroppingLink::WhyUnavailable(); !strWhy.empty())
        GTEST_SKIP() << strWhy;
    const std::string strTimedOut = GetSystemErrorText(ERR_TIMED_OUT);
    const struct
    {
        const char* pszPhase;
        QStringList peerArgs;
        const char* pszDropAfter; // the JSON event after which nothing passes; null: before connecting
        std::string strSummary;
    } cases[] = {
        {"connecting", {}, nullptr, strTimedOut},
        {"waiting for the grant", {"--no-grant"}, "\"connected\"", CLOSED_EARLY + " (" + strTimedOut + ")"},
        // The MCU's window is shut by the time nothing passes, or is about to be.
        {"sending",
         {"--stop-reading-after", "65536"},
         "\"granted\"",
         CLOSED_EARLY + " (" + strTimedOut + ")"},
        {"waiting for the verdict",
         {"--verdict-delay", "3600000"},
         "\"sent\"",
         CLOSED_EARLY + " (" + strTimedOut + ")"},
    };
    const CShortWatch watch(2s);
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", LARGER_THAN_BUFFERS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszPhase);
        CPeerProcess peer(c.peerArgs);
        ASSERT_TRUE(peer.IsRunning());
        CDroppingLink link;
        if (!c.pszDropAfter)
            ASSERT_TRUE(link.Drop());
        // No timeout of the tool's own: only the watch can end these runs.
        CSendRun run(PortArgs(peer.GetPort()) + QStringList{"--json", "--connect-timeout", "0",
                                                            "--grant-timeout", "0", "--idle-timeout", "0",
                                                            "--verdict-timeout", "0",
                                                            QString::fromStdString(strFile), "127.0.0.1"});
        if (c.pszDropAfter) {
            ASSERT_TRUE(run.WaitForOutput(c.pszDropAfter));
            ASSERT_TRUE(link.Drop());
        }
        EXPECT_EQ(run.Finish(), 4);
        EXPECT_NE(run.Err().find("127.0.0.1: " + c.strSummary + "\n"), std::string::npos) << run.Err();
    }
}

// ---------------------------------------------------------------------------
// A fleet

// A port on which no loopback address answers: every connection is refused at
// once, which tells a run that was refused before connecting from one that ran.
unsigned ClosedPort()
{
    CPeerProcess peer;
    const unsigned nPort = peer.GetPort();
    peer.Stop();
    return nPort;
}

TEST(RescueSendFleet, OpenFileLimitIsRaisedAndAFleetThatCannotFitIsRefusedBeforeConnecting)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows sets no open-file limit to raise or to run into";
#endif
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    const unsigned nPort = ClosedPort();
    ASSERT_NE(nPort, 0u);
    const struct
    {
        const char* pszName;
        std::string strLimits;
        QStringList args;
        std::size_t nAddresses;
        int nExit;
        std::string strError; // the refusal's start, when refused
    } cases[] = {
        // 20 transfers need about 50 files: more than the soft limit, within the hard one.
        {"soft limit raised to the hard one", "ulimit -Sn 20 && ulimit -Hn 64", {}, 20, 4, ""},
        {"beyond the hard limit", "ulimit -n 40", {}, 100, 64, "rescue-send: 100 transfers at once need "},
        {"--parallel brings it within", "ulimit -n 40", {"--parallel", "10"}, 100, 4, ""},
        {"--parallel beyond the hard limit too",
         "ulimit -n 40",
         {"--parallel", "30"},
         100,
         64,
         "rescue-send: 30 transfers at once need "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSendRun run(PortArgs(nPort) + c.args +
                         QStringList{"--json", QString::fromStdString(strFile),
                                     "127.0.0.1-" + QString::number(c.nAddresses)},
                     {"", c.strLimits});
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
        if (c.nExit == 64) {
            EXPECT_EQ(run.Out(), "") << "no MCU may be contacted";
            const auto lines = SplitLines(run.Err());
            ASSERT_EQ(lines.size(), 2u) << run.Err();
            EXPECT_TRUE(StartsWith(lines[0], c.strError)) << lines[0];
            EXPECT_NE(lines[0].find(" open files, but the system allows 40 (the hard limit of open files"),
                      std::string::npos)
                << lines[0];
            EXPECT_NE(lines[0].find("; run at most "), std::string::npos) << lines[0];
            continue;
        }
        // Every address was tried and refused by the closed port, none by the limit.
        const auto summary = SplitLines(run.Err());
        ASSERT_EQ(summary.size(), c.nAddresses) << run.Err();
        for (std::size_t i = 0; i < c.nAddresses; ++i)
            EXPECT_EQ(summary[i], "127.0.0." + std::to_string(i + 1) + ": Connection refused");
    }
}
// The simulated MCUs of a fleet: one rescue-peer listening on 127.0.0.1 and on
// 127.0.1.1 up to 127.0.1.(nCount - 1), all at one port.
std::unique_ptr<CPeerProcess> StartFleetPeer(std::size_t nCount, const QStringList& args = {})
{
    QStringList all = args;
    for (std::size_t i = 1; i < nCount; ++i)
        all += {"--listen", "127.0.1." + QString::number(i) + ":0"};
    return std::make_unique<CPeerProcess>(all);
}

std::vector<std::string> FleetAddresses(std::size_t nCount)
{
    std::vector<std::string> addresses{"127.0.0.1"};
    for (std::size_t i = 1; i < nCount; ++i)
        addresses.push_back("127.0.1." + std::to_string(i));
    return addresses;
}

TEST(RescueSendFleet, HundredMcusFromArgumentsRangesAndAListAreAllRescuedInArgumentOrder)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 3000);
    const auto pPeer = StartFleetPeer(100);
    ASSERT_TRUE(pPeer->IsRunning());

    // 127.0.0.1 and a range as arguments, the rest as a list on standard input.
    std::string strList = "# the rest of the rack\n\n";
    for (int i = 50; i < 100; ++i)
        strList += "127.0.1." + std::to_string(i) + (i % 10 == 0 ? "   # shelf\n" : "\n");
    CSendRun run(PortArgs(pPeer->GetPort()) + QStringList{"--no-reboot", "--quiet", "--addresses", "-",
                                                          QString::fromStdString(strFile), "127.0.0.1",
                                                          "127.0.1.1-49"},
                 {strList, ""});
    ASSERT_EQ(run.Finish(), 0) << run.Err();

    std::vector<std::string> expected;
    for (const std::string& strAddress : FleetAddresses(100))
        expected.push_back(strAddress + ": rescued");
    EXPECT_EQ(SplitLines(run.Out()), expected);

    ASSERT_TRUE(ServeUntil([&] {
        return std::count_if(pPeer->Lines().begin(), pPeer->Lines().end(),
                             [](const std::string& s) { return StartsWith(s, "done "); }) == 100;
    })) << "every MCU saw its connection end";
    const std::string strSha = Sha256Hex(strFile);
    for (const std::string& strLine : pPeer->Lines()) {
        if (!StartsWith(strLine, "done "))
            continue;
        EXPECT_EQ(LineField(strLine, "sha256"), strSha) << strLine;
        EXPECT_EQ(LineField(strLine, "end"), "yes") << strLine;
    }
}

TEST(RescueSendFleet, ParallelBoundsTheTransfersAtOnceAndStartsTheRestInOrder)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    // A verdict that takes a while keeps each transfer running long enough to
    // overlap with every one that may run beside it.
    const auto pPeer = StartFleetPeer(8, {"--verdict-delay", "150"});
    ASSERT_TRUE(pPeer->IsRunning());
    QStringList addresses;
    for (const std::string& strAddress : FleetAddresses(8))
        addresses << QString::fromStdString(strAddress);

    const struct
    {
        QStringList args;
        int nMostAtOnce;
    } cases[] = {{{"--parallel", "1"}, 1}, {{"--parallel", "3"}, 3}, {{}, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        CSendRun run(PortArgs(pPeer->GetPort()) + c.args +
                     QStringList{"--json", "--no-reboot", QString::fromStdString(strFile)} + addresses);
        ASSERT_EQ(run.Finish(), 0) << run.Err();
        // From connected to the verdict an address holds a slot.
        int nRunning = 0;
        int nMost = 0;
        std::vector<std::string> started;
        for (const QJsonObject& event : ParseEvents(run.Out())) {
            const std::string strEvent = event.value("event").toString().toStdString();
            if (strEvent == "connected") {
                nMost = std::max(nMost, ++nRunning);
                started.push_back(event.value("address").toString().toStdString());
            } else if (strEvent == "result") {
                --nRunning;
            }
        }
        EXPECT_EQ(nMost, c.nMostAtOnce);
        EXPECT_EQ(started.size(), 8u);
        if (c.nMostAtOnce == 1) {
            EXPECT_EQ(started, FleetAddresses(8)) << "one at a time goes in argument order";
        }
    }
}

TEST(RescueSendFleet, InterruptEndsTheToolWhileASenderIsStuckReadingTheFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no signals to send from a test; its console control events are tried by "
                    "hand (docs/windows.md)";
#endif
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 1u << 20);
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    const struct
    {
        const char* pszSignal;
        int nExit;
    } cases[] = {{"INT", 130}, {"TERM", 143}};
    const std::string strLeftBehind =
        "rescue-send: 1 transfer did not stop within 2 s (stuck reading the file?); ending without it\n"
        "127.0.0.1: interrupted\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszSignal);
        // The signal can overtake the sender between its first block and the
        // read that hangs; it then stops cleanly, which must end the same way.
        // A few tries make sure the stuck read itself is met.
        bool bMetStuckRead = false;
        for (int nTry = 0; nTry < 5 && !bMetStuckRead; ++nTry) {
            // The first read of the file returns, the next one never does, as on
            // a hung network file system.
            qputenv("RESCUE_KIT_FAULTS", "hang:0:1");
            CSendRun run(PortArgs(peer.GetPort()) +
                         QStringList{"--json", "--no-reboot", QString::fromStdString(strFile), "127.0.0.1"});
            qunsetenv("RESCUE_KIT_FAULTS");
            ASSERT_TRUE(run.WaitForOutput("\"progress\"")) << run.Err();
            ASSERT_EQ(QProcess::execute("kill", {QString("-") + c.pszSignal, QString::number(run.GetPid())}),
                      0);
            EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
            const auto events = ParseEvents(run.Out());
            const auto names = EventNames(events);
            EXPECT_EQ(std::count(names.begin(), names.end(), "sent"), 0);
            EXPECT_EQ(names.back(), "error");
            // Stuck after the first block, far from the end.
            const auto lastProgress = std::find(names.rbegin(), names.rend(), "progress");
            ASSERT_NE(lastProgress, names.rend());
            EXPECT_LT(
                events[static_cast<std::size_t>(names.rend() - lastProgress - 1)].value("percent").toInt(),
                50);
            EXPECT_NE(run.Err().find("127.0.0.1: interrupted\n"), std::string::npos) << run.Err();
            bMetStuckRead = run.Err().find(strLeftBehind) != std::string::npos;
        }
        EXPECT_TRUE(bMetStuckRead) << "no try met the sender stuck in its read";
    }
}
} // namespace
