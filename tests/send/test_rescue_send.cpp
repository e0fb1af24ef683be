// rescue-send as its users run it: the real binary against the real rescue-peer
// on loopback, judged by its exit status, its summary, its JSON events and what
// the peer received.

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Version.h"
#include "kit/ErrorText.h"
#include "kit/File.h"
#include "kit/KitTypes.h"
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
    std::string strStdin = {};       // written to standard input before it is closed
    std::string strShellBefore = {}; // shell commands run first in the tool's process (ulimit)
    // A shell command that reads the tool's standard output instead of the
    // test ("head -n 1"); the run's status stays the tool's.
    std::string strPipeTo = {};
    std::string strLanguage = {}; // the tool's LANG; empty for the tests' own (English)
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
        if (!setup.strPipeTo.empty())
            m_process.start("/bin/bash",
                            QStringList{"-c",
                                        "\"$0\" \"$@\" | " + QString::fromStdString(setup.strPipeTo) +
                                            " >/dev/null; exit ${PIPESTATUS[0]}",
                                        QString::fromUtf8(RESCUE_SEND_PATH)} +
                                args);
        else if (setup.strShellBefore.empty())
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
    bool WaitForError(const std::string& strNeedle)
    {
        return ServeUntil([&] { return Err().find(strNeedle) != std::string::npos; }, 30s);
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

// The events the run as a whole has, without an address.
bool IsRunEvent(const QJsonObject& event)
{
    const QString strEvent = event.value("event").toString();
    return strEvent == "summary" || strEvent == "start";
}

// Every line of a --json run: one JSON object naming an event, the moment it
// happened (UTC, milliseconds) and the run, the same id on every line.
std::vector<QJsonObject> ParseAllEvents(const std::string& strOut)
{
    static const QRegularExpression s_time(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
    std::vector<QJsonObject> events;
    for (const std::string& strLine : SplitLines(strOut)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(strLine), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << strLine;
        EXPECT_TRUE(doc.isObject()) << strLine;
        const QJsonObject event = doc.object();
        EXPECT_TRUE(event.value("event").isString()) << strLine;
        EXPECT_TRUE(s_time.match(event.value("time").toString()).hasMatch()) << strLine;
        EXPECT_FALSE(QUuid::fromString(event.value("run").toString()).isNull()) << strLine;
        if (!events.empty()) {
            EXPECT_EQ(event.value("run"), events.front().value("run")) << strLine;
        }
        if (!IsRunEvent(event)) {
            EXPECT_TRUE(event.value("address").isString()) << strLine;
        }
        // A search has no attempts.
        if (!IsRunEvent(event) && event.value("event").toString() != "answered") {
            EXPECT_GE(event.value("attempt").toInt(), 1) << strLine;
        }
        events.push_back(event);
    }
    return events;
}

// The events of the addresses, in order; the run's own are checked and left out.
std::vector<QJsonObject> ParseEvents(const std::string& strOut)
{
    std::vector<QJsonObject> events;
    for (const QJsonObject& event : ParseAllEvents(strOut))
        if (!IsRunEvent(event))
            events.push_back(event);
    return events;
}

// The run's summary event, the last line; an empty object when it is missing.
QJsonObject SummaryEvent(const std::string& strOut)
{
    const auto events = ParseAllEvents(strOut);
    if (events.empty() || events.back().value("event").toString() != "summary")
        return {};
    return events.back();
}

// The final event of each address, by address; an address must have one at most.
std::map<std::string, QJsonObject> EndEvents(const std::vector<QJsonObject>& events)
{
    std::map<std::string, QJsonObject> ends;
    for (const QJsonObject& event : events)
        if (event.value("event").toString() == "end") {
            const auto [it, bNew] = ends.emplace(event.value("address").toString().toStdString(), event);
            EXPECT_TRUE(bNew) << "a second end for " << it->first;
        }
    return ends;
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
    const char* pszReason; // the address's reason in the JSON record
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
        {"reboot asked for", "rescued", {}, {"--reboot"}, SMALL, 0, "rescued", "yes"},
        {"reboot refused", "rescued", {}, {"--no-reboot"}, SMALL, 0, "rescued", "no"},
        {"no terminal to ask, no reboot", "rescued", {}, {}, SMALL, 0, "rescued", "no"},
        {"empty file, allowed", "rescued", {}, {"--allow-empty"}, 0, 0, "rescued", "no"},
        {"empty file", "file-open-failed", {}, {}, 0, 6, "The file ", nullptr},
        {"whole slices only", "rescued", {}, {}, 10 * 1024, 0, "rescued"},
        {"replies dripped", "rescued", {"--drip"}, {}, SMALL, 0, "rescued"},
        {"replies joined", "rescued", {"--join"}, {}, SMALL, 0, "rescued"},
        {"grant of 255 first", "rescued", {"--grant-255-first"}, {}, SMALL, 0, "rescued"},
        {"second grant", "rescued", {"--second-grant", "9"}, {}, SMALL, 0, "rescued"},
        {"invalid channel", "invalid-channel", {"--status", "1"}, {}, SMALL, 1, "Invalid channel number!"},
        {"invalid packet file",
         "invalid-file",
         {"--status", "2"},
         {},
         SMALL,
         2,
         "The packet file is invalid!"},
        {"another status",
         "other-status",
         {"--status", "7"},
         {},
         SMALL,
         3,
         "The MCU answered with result status 7."},
        {"refused", "connect-failed", {}, {}, SMALL, 4, "Connection refused", nullptr, EMcu::ClosedPort},
        {"closed mid-transfer", "connection-lost", {"--close-after", "2000"}, {}, SMALL, 4, CLOSED_EARLY},
        {"reset mid-transfer", "connection-lost", {"--reset-after", "2000"}, {}, SMALL, 4, CLOSED_EARLY},
        {"half-closed instead of a verdict", "connection-lost", {"--half-close"}, {}, SMALL, 4, CLOSED_EARLY},
        {"no grant",
         "grant-timeout",
         {"--no-grant"},
         {"--grant-timeout", "0.5"},
         SMALL,
         5,
         "Timed out after 0.5 s waiting for a channel grant."},
        {"stops reading",
         "idle-timeout",
         {"--stop-reading-after", "65536"},
         {"--idle-timeout", "0.5"},
         LARGER_THAN_BUFFERS,
         5,
         "The MCU accepted no data for 0.5 s."},
        {"verdict for another channel",
         "verdict-timeout",
         {"--result-channel", "9"},
         {"--verdict-timeout", "0.5"},
         SMALL,
         5,
         "Timed out after 0.5 s waiting for the MCU's verdict."},
        {"missing file",
         "file-open-failed",
         {},
         {},
         SMALL,
         6,
         "Cannot open the file ",
         nullptr,
         EMcu::Peer,
         EPacketFile::Missing},
        {"file held by another program",
         "file-open-failed",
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
                     QStringList{"--json", QString::fromStdString(strFile), "127.0.0.1"});
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
        // The summary line, then the totals, after the progress lines.
        std::vector<std::string> summary;
        for (const std::string& strLine : SplitLines(run.Err()))
            if (strLine.find("% (") == std::string::npos)
                summary.push_back(strLine);
        ASSERT_EQ(summary.size(), 2u) << run.Err();
        EXPECT_TRUE(StartsWith(summary[0], "127.0.0.1: " + c.strSummary)) << summary[0];
        EXPECT_TRUE(summary[1].ends_with(std::string(": 1 ") + c.pszReason + "; exit status " +
                                         std::to_string(c.nExit)))
            << summary[1];
        // The same words in the record, with a reason that does not depend on them.
        const auto ends = EndEvents(ParseEvents(run.Out()));
        ASSERT_EQ(ends.count("127.0.0.1"), 1u) << run.Out();
        const QJsonObject& end = ends.at("127.0.0.1");
        EXPECT_EQ(end.value("reason").toString(), c.pszReason);
        EXPECT_EQ(end.value("exit").toInt(), c.nExit);
        EXPECT_TRUE(StartsWith(end.value("message").toString().toStdString(), c.strSummary));
        const QJsonObject summaryEvent = SummaryEvent(run.Out());
        EXPECT_EQ(summaryEvent.value("reasons").toObject(), (QJsonObject{{c.pszReason, 1}}));
        EXPECT_EQ(summaryEvent.value("exit").toInt(), c.nExit);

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
        {{"--wait-lock", "a while", "f.hvp", "127.0.0.1"},
         "invalid value 'a while' for --wait-lock (expected seconds, like 30 or 0.5; 0 does not wait)"},
        {{"--allow-empty=yes", "f.hvp", "127.0.0.1"}, "unknown option '--allow-empty=yes'"},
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
        {{"--json-file", "/nonexistent/run.jsonl", "f.hvp", "127.0.0.1"},
         "cannot write the JSON record to '/nonexistent/run.jsonl' ("},
        {{"--deadline", "soon", "f.hvp", "127.0.0.1"},
         "invalid value 'soon' for --deadline (expected seconds"},
        {{"--retries", "101", "f.hvp", "127.0.0.1"}, "invalid value '101' for --retries (expected a number"},
        {{"--resume-from", "run.jsonl", "--json-file", "run.jsonl", "f.hvp", "127.0.0.1"},
         "--json-file 'run.jsonl' is the record --resume-from reads; expected another file"},
        {{"--scan", "--dry-run", "10.0.0.0/24"}, "option '--dry-run' cannot be used with --scan"},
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
          "--idle-timeout", "--quiet", "--json", "--json-file", "--deadline", "--scan", "--allow-empty",
          "--wait-lock", "Exit status", "129", "141"})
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
            const QJsonObject summary = SummaryEvent(run.Out());
            EXPECT_EQ(summary.value("addresses").toInt(), 6);
            EXPECT_EQ(summary.value("answered").toInt(), 2);
            EXPECT_EQ(summary.value("silent").toInt(), 1);
            EXPECT_EQ(summary.value("exit").toInt(), c.nExit);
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
    // First the run's image, as every transfer of it reads it.
    const auto all = ParseAllEvents(run.Out());
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().value("event").toString(), "start");
    EXPECT_EQ(all.front().value("file").toString(), QString::fromStdString(strFile));
    EXPECT_EQ(all.front().value("size").toInteger(), static_cast<qint64>(SMALL));
    EXPECT_EQ(all.front().value("sha256").toString(), QString::fromStdString(Sha256Hex(strFile)));
    EXPECT_FALSE(all.front().contains("address"));
    const auto events = ParseEvents(run.Out());
    ASSERT_GE(events.size(), 7u);

    // connected, granted, progress..., sent, result, rebooted, end
    auto names = EventNames(events);
    EXPECT_EQ(names.front(), "connected");
    EXPECT_EQ(events.front().value("port").toInt(), static_cast<int>(peer.GetPort()));
    EXPECT_EQ(names[1], "granted");
    EXPECT_EQ(events[1].value("channel").toInt(), 5);
    const std::vector<std::string> tail(names.end() - 4, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"sent", "result", "rebooted", "end"}));
    int nLastPercent = -1;
    for (std::size_t i = 2; i + 4 < events.size(); ++i) {
        EXPECT_EQ(names[i], "progress");
        const int nPercent = events[i].value("percent").toInt();
        EXPECT_GT(nPercent, nLastPercent);
        EXPECT_EQ(events[i].value("size").toInteger(), static_cast<qint64>(SMALL));
        nLastPercent = nPercent;
    }
    EXPECT_EQ(nLastPercent, 100);
    EXPECT_EQ(events[events.size() - 4].value("bytes").toInteger(), static_cast<qint64>(SMALL));
    EXPECT_EQ(events[events.size() - 3].value("status").toInt(), 0);
    for (const auto& event : events) {
        EXPECT_EQ(event.value("address").toString(), "127.0.0.1");
        EXPECT_EQ(event.value("attempt").toInt(), 1);
    }
    const QJsonObject end = events.back();
    EXPECT_EQ(end.value("reason").toString(), "rescued");
    EXPECT_EQ(end.value("exit").toInt(), 0);
    EXPECT_EQ(end.value("bytes").toInteger(), static_cast<qint64>(SMALL));
    EXPECT_TRUE(end.value("rebooted").toBool());
    EXPECT_GE(end.value("duration_ms").toInteger(), 0);
    // The run's summary comes last, after every address's end.
    const QJsonObject summary = SummaryEvent(run.Out());
    EXPECT_EQ(summary.value("addresses").toInt(), 1);
    EXPECT_EQ(summary.value("reasons").toObject(), (QJsonObject{{"rescued", 1}}));
    EXPECT_EQ(summary.value("exit").toInt(), 0);
    EXPECT_GE(summary.value("duration_ms").toInteger(), end.value("duration_ms").toInteger());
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
    // The totals in German, the reasons by their stable names.
    EXPECT_NE(run.Err().find("rescue-send: 1 Adresse in "), std::string::npos) << run.Err();
    EXPECT_NE(run.Err().find(": 1 rescued; Exit-Status 0\n"), std::string::npos) << run.Err();
    const auto events = ParseEvents(run.Out());
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].value("event").toString(), "result");
    EXPECT_EQ(events[events.size() - 2].value("message").toString(), "System is rescued successfully.");
    EXPECT_EQ(events.back().value("event").toString(), "end");
    EXPECT_EQ(events.back().value("message").toString(), "rescued");
    EXPECT_EQ(events.back().value("reason").toString(), "rescued");

    // The command line is read in German too, seconds with a point whatever
    // the locale's decimal sign; a failure reads German for a person and
    // English in JSON; a resumed dry run says both notes in German.
    const std::string strEmpty = dir.MakeFile("empty.hvp", 0);
    const std::string strEarlier = dir.File("earlier.jsonl");
    {
        QFile earlier(QString::fromStdString(strEarlier));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write(
            QByteArray::fromStdString(R"({"event":"start","sha256":")" + Sha256Hex(strFile) + "\"}\n" +
                                      R"({"event":"end","address":"127.0.0.1","reason":"rescued"})" + "\n"));
    }
    const struct
    {
        const char* pszName;
        QStringList args;
        int nExit;
        std::string strErr;     // in standard error
        std::string strOut;     // in standard output
        std::string strMessage; // the end event's, when there is one
    } cases[] = {
        {"a usage error",
         {"--port", "0", QString::fromStdString(strFile), "127.0.0.1"},
         64,
         "rescue-send: ungültiger Wert '0' für --port (erwartet: eine Portnummer von 1 bis 65535)\n"
         "Mehr mit 'rescue-send --help'.\n",
         "",
         ""},
        {"an empty file",
         {"--json", "--no-reboot", QString::fromStdString(strEmpty), "127.0.0.1"},
         6,
         "127.0.0.1: Die Datei " + strEmpty +
             " ist leer; eine MCU nähme 0 Bytes als vollständiges Abbild (--allow-empty sendet sie)\n",
         "",
         "The file " + strEmpty +
             " is empty; an MCU would take 0 bytes as a complete image (--allow-empty sends it)"},
        {"a resumed dry run",
         {"--dry-run", "--connect-timeout", "0.5", "--resume-from", QString::fromStdString(strEarlier),
          QString::fromStdString(strFile), "127.0.0.1-2"},
         0,
         "rescue-send: setze '" + strEarlier + "' fort: 1 von 2 Adressen übrig, die anderen gerettet\n",
         "rescue-send: Probelauf: 1 Adresse, höchstens 1 zugleich (",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSendRun german(PortArgs(peer.GetPort()) + c.args, {.strLanguage = "de_DE.UTF-8"});
        EXPECT_EQ(german.Finish(), c.nExit) << german.Err();
        EXPECT_NE(german.Err().find(c.strErr), std::string::npos) << german.Err();
        EXPECT_NE(german.Out().find(c.strOut), std::string::npos) << german.Out();
        if (!c.strMessage.empty()) {
            const auto ends = ParseEvents(german.Out());
            ASSERT_FALSE(ends.empty());
            EXPECT_EQ(ends.back().value("event").toString(), "end");
            EXPECT_EQ(ends.back().value("message").toString().toStdString(), c.strMessage);
        }
    }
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
        ASSERT_GE(events.size(), 2u);
        const QJsonObject& error = events[events.size() - 2];
        EXPECT_EQ(error.value("event").toString(), "error");
        EXPECT_EQ(error.value("code").toInt(), c.nExit);
        EXPECT_EQ(error.value("message").toString().toStdString(), c.strMessage);
        EXPECT_EQ(events.back().value("event").toString(), "end");
        EXPECT_EQ(events.back().value("exit").toInt(), c.nExit);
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
    auto lines = SplitLines(loud.Err());
    // The totals come last, on a terminal or not.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(StartsWith(lines.back(), "rescue-send: 1 address in ")) << lines.back();
    EXPECT_TRUE(lines.back().ends_with(": 1 rescued; exit status 0")) << lines.back();
    lines.pop_back();
    for (const std::string& strLine : lines) {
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
        auto lines = SplitLines(plain.Err());
        ASSERT_GE(lines.size(), 2u);
        lines.pop_back(); // the totals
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
    EXPECT_NE(run.Err().find("127.0.0.1: rescued\n127.0.0.2: rescued\n127.0.0.3: rescued\n"),
              std::string::npos)
        << run.Err();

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
    EXPECT_EQ(events.back().value("event").toString(), "end");
    EXPECT_EQ(events.back().value("reason").toString(), "interrupted");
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
        if (!c.pszDropAfter) {
            ASSERT_TRUE(link.Drop());
        }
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
        // Whichever way the system words it, the record says it is the watch's.
        const auto ends = EndEvents(ParseEvents(run.Out()));
        ASSERT_EQ(ends.count("127.0.0.1"), 1u);
        EXPECT_EQ(ends.at("127.0.0.1").value("reason").toString(), "vanished");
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
        // 20 transfers need about 40 files: more than the soft limit, within the hard one.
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
        ASSERT_EQ(summary.size(), c.nAddresses + 1) << run.Err();
        EXPECT_TRUE(
            summary.back().ends_with(": " + std::to_string(c.nAddresses) + " connect-failed; exit status 4"))
            << summary.back();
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
            // The first reads of the file return, the next one never does, as
            // on a hung network file system: the first is the run's digest of
            // the whole image (one read of 1 MiB), the second the sender's
            // first block.
            qputenv("RESCUE_KIT_FAULTS", "hang:0:2");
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
            EXPECT_EQ(names.back(), "end");
            EXPECT_EQ(names[names.size() - 2], "error");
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

// ---------------------------------------------------------------------------
// One image per run

// What a person or a build does to the image while a run reads it.
using FChangeImage = std::function<void(const std::string& strPath)>;

void AppendTwoBytes(const std::string& strPath)
{
    QFile f(QString::fromStdString(strPath));
    ASSERT_TRUE(f.open(QIODevice::Append));
    ASSERT_EQ(f.write("xx", 2), 2);
}

void RenameANewImageOverIt(const std::string& strPath)
{
    CTempDir::MakeFileAt(strPath + ".new", 3000);
    std::error_code ec;
    std::filesystem::rename(strPath + ".new", strPath, ec);
    ASSERT_FALSE(ec) << ec.message();
}

void OverwriteInPlace(const std::string& strPath)
{
    QFile f(QString::fromStdString(strPath));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write(QByteArray(4096, 'z')), 4096);
}

void TruncateToHalf(const std::string& strPath)
{
    ASSERT_TRUE(QFile::resize(QString::fromStdString(strPath),
                              static_cast<qint64>(QFile(QString::fromStdString(strPath)).size() / 2)));
}

TEST(RescueSendImage, AChangeDuringTheRunCostsTheUnfinishedMcusTheirEndAndNoMcuGetsAMix)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps writers out of an image that a run reads "
                    "(File.AnOpenImageTellsEveryChangeOrKeepsItOut)";
#endif
    const struct
    {
        const char* pszName;
        FChangeImage change;
    } cases[] = {
        {"appended to", AppendTwoBytes},
        {"renamed over", RenameANewImageOverIt},
        {"overwritten in place", OverwriteInPlace},
        {"truncated", TruncateToHalf},
    };
    // One at a time: an MCU that takes the image at once and is rescued
    // before the change; one that takes it slowly, under way when the image
    // changes; and one more that takes it at once but only begins after the
    // change. The image is larger than loopback's buffers hold for the slow
    // reader, so its sender has not read it all by then.
    constexpr std::size_t IMAGE = 12u << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CTempDir dir;
        const std::string strFile = dir.MakeFile("system.hvp", IMAGE);
        const std::string strStartSha = Sha256Hex(strFile);
        CPeerProcess fast(ListenOn({"127.0.2.2"}));
        ASSERT_TRUE(fast.IsRunning());
        CPeerProcess slow(
            {"--read-rate", "8000000", "--listen", "127.0.2.1:" + QString::number(fast.GetPort())});
        ASSERT_TRUE(slow.IsRunning());

        CSendRun run(PortArgs(fast.GetPort()) + QStringList{"--json", "--no-reboot", "--parallel", "1",
                                                            QString::fromStdString(strFile), "127.0.0.1",
                                                            "127.0.2.1", "127.0.2.2"});
        ASSERT_TRUE(run.WaitForOutput("\"address\":\"127.0.2.1\",\"attempt\":1,\"bytes\"")) << run.Err();
        c.change(strFile);
        EXPECT_EQ(run.Finish(), 7) << run.Err();

        const auto events = ParseAllEvents(run.Out());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().value("sha256").toString().toStdString(), strStartSha);
        const std::string strChanged =
            "The file " + strFile + " changed during the run (image-changed); no end message was sent.";
        EXPECT_NE(run.Err().find("127.0.0.1: rescued\n127.0.2.1: " + strChanged +
                                 "\n127.0.2.2: " + strChanged + "\n"),
                  std::string::npos)
            << run.Err();
        // Every end message went with the start's bytes, as the MCU hashed them.
        ASSERT_TRUE(ServeUntil([&] { return DoneLines(fast).size() == 2 && DoneLines(slow).size() == 1; }));
        EXPECT_EQ(LineField(DoneLines(fast)[0], "end"), "yes");
        EXPECT_EQ(LineField(DoneLines(fast)[0], "sha256"), strStartSha);
        EXPECT_EQ(LineField(DoneLines(fast)[1], "end"), "no") << DoneLines(fast)[1];
        EXPECT_EQ(LineField(DoneLines(slow)[0], "end"), "no") << DoneLines(slow)[0];
    }
}

TEST(RescueSendImage, RunsSideBySideReadOneImageAndAllSucceed)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 1u << 20);
    // The verdicts wait long enough that every run has its image open while
    // the others read theirs.
    CPeerProcess peer(QStringList{"--verdict-delay", "300"} + ListenOn({"127.0.3.1", "127.0.3.2"}));
    ASSERT_TRUE(peer.IsRunning());
    std::vector<std::unique_ptr<CSendRun>> runs;
    for (const char* pszAddress : {"127.0.0.1", "127.0.3.1", "127.0.3.2"})
        runs.push_back(std::make_unique<CSendRun>(
            PortArgs(peer.GetPort()) +
            QStringList{"--json", "--no-reboot", QString::fromStdString(strFile), pszAddress}));
    for (auto& pRun : runs)
        ASSERT_TRUE(pRun->WaitForOutput("\"granted\"")) << pRun->Err();
    for (auto& pRun : runs) {
        EXPECT_EQ(pRun->Finish(), 0) << pRun->Err();
        EXPECT_EQ(pRun->Out().find("\"result\"") < pRun->Out().size(), true);
    }
    ASSERT_TRUE(ServeUntil([&] { return DoneLines(peer).size() == 3; }));
    for (const std::string& strLine : DoneLines(peer)) {
        EXPECT_EQ(LineField(strLine, "sha256"), Sha256Hex(strFile)) << strLine;
        EXPECT_EQ(LineField(strLine, "end"), "yes") << strLine;
    }
}

// What rescue-send says of a holder: on Linux its name and pid from the
// kernel's table of locks; Windows cannot tell.
std::string HolderOfThisProcess()
{
#ifdef _WIN32
    return "";
#else
    QFile comm("/proc/self/comm");
    if (!comm.open(QIODevice::ReadOnly))
        return "";
    return ": held by " + comm.readAll().trimmed().toStdString() + " (pid " +
           std::to_string(QCoreApplication::applicationPid()) + ")";
#endif
}

TEST(RescueSendImage, AHolderIsNamedAndWaitedForWithWaitLock)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::string strHeld = "127.0.0.1: Cannot open the file " + strFile + " (" +
                                GetSystemErrorText(ERROR_SHARING_VIOLATION) + ")" + HolderOfThisProcess() +
                                "\n";
    const std::string strWaiting = "rescue-send: " + strFile + " is in use";
    // As the dialog holds it while it sends.
    CFile holder;
    ASSERT_TRUE(holder.OpenReadExclusive(strFile));
    const struct
    {
        const char* pszName;
        QStringList args;
        bool bRelease; // the holder lets go once the run says it waits
        int nExit;
    } cases[] = {
        {"no wait", {}, false, 6},
        {"a wait the holder outlasts", {"--wait-lock", "0.2"}, false, 6},
        {"a wait the holder ends", {"--wait-lock", "0.9"}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        if (!holder.IsOpen()) {
            ASSERT_TRUE(holder.OpenReadExclusive(strFile));
        }
        CSendRun run(PortArgs(peer.GetPort()) + c.args +
                     QStringList{QString::fromStdString(strFile), "127.0.0.1"});
        if (!c.args.isEmpty()) {
            ASSERT_TRUE(run.WaitForError(strWaiting)) << run.Err();
        }
        if (c.bRelease)
            holder.Close();
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
        if (c.nExit == 0) {
            EXPECT_EQ(run.Out(), "127.0.0.1: rescued\n");
        } else {
            EXPECT_EQ(run.Out(), strHeld);
        }
        EXPECT_EQ(run.Err().find(strWaiting) != std::string::npos, !c.args.isEmpty()) << run.Err();
    }
}

// ---------------------------------------------------------------------------
// The record after a run is cut short

std::string ReadText(const std::string& strPath)
{
    QFile file(QString::fromStdString(strPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

QStringList AsArgs(const std::vector<std::string>& addresses)
{
    QStringList args;
    for (const std::string& strAddress : addresses)
        args << QString::fromStdString(strAddress);
    return args;
}

TEST(RescueSendRecord, AHangUpOrAClosedPipeMidRunLeavesAFinalEventForEveryAddressAndTheSummary)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has neither signals to send from a test nor SIGPIPE; a closed console is "
                    "SIGTERM (docs/windows.md)";
#endif
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    // Verdicts that take a while hold two transfers open while four wait.
    const auto pPeer = StartFleetPeer(6, {"--verdict-delay", "800"});
    ASSERT_TRUE(pPeer->IsRunning());
    const struct
    {
        const char* pszName;
        const char* pszSignal; // sent once the first grant is out; null: none
        const char* pszPipeTo; // what reads standard output; null: the test
        QStringList args;
        int nExit;
        const char* pszCut; // the final text of a transfer cut in the middle
    } cases[] = {
        {"hang-up", "HUP", nullptr, {}, 129, "interrupted (hung up)"},
        {"terminated", "TERM", nullptr, {"--json"}, 143, "interrupted"},
        {"a reader that goes away",
         nullptr,
         "head -n 1",
         {"--json"},
         141,
         "interrupted (standard output closed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strRecord = dir.File(std::string("record of ") + c.pszName + ".jsonl");
        SSendSetup setup;
        if (c.pszPipeTo)
            setup.strPipeTo = c.pszPipeTo;
        CSendRun run(PortArgs(pPeer->GetPort()) + c.args +
                         QStringList{"--no-reboot", "--parallel", "2", "--json-file",
                                     QString::fromStdString(strRecord), QString::fromStdString(strFile)} +
                         AsArgs(FleetAddresses(6)),
                     setup);
        if (c.pszSignal) {
            ASSERT_TRUE(
                ServeUntil([&] { return ReadText(strRecord).find("\"granted\"") != std::string::npos; }));
            ASSERT_EQ(QProcess::execute("kill", {QString("-") + c.pszSignal, QString::number(run.GetPid())}),
                      0);
        }
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();

        const std::string strJson = ReadText(strRecord);
        const auto ends = EndEvents(ParseEvents(strJson));
        ASSERT_EQ(ends.size(), 6u) << strJson;
        std::map<std::string, int> reasons;
        for (const auto& [strAddress, end] : ends) {
            const std::string strReason = end.value("reason").toString().toStdString();
            ++reasons[strReason];
            if (strReason == "not-started") {
                EXPECT_EQ(end.value("exit").toInt(), c.nExit);
                EXPECT_EQ(end.value("bytes").toInteger(), 0);
            } else if (strReason == "interrupted") {
                EXPECT_EQ(end.value("exit").toInt(), c.nExit);
                EXPECT_EQ(end.value("message").toString().toStdString(), c.pszCut);
            } else {
                EXPECT_EQ(strReason, "rescued") << strAddress;
            }
        }
        EXPECT_GE(reasons["not-started"], 2) << "at most four began";
        const QJsonObject summary = SummaryEvent(strJson);
        ASSERT_FALSE(summary.isEmpty()) << strJson;
        EXPECT_EQ(summary.value("exit").toInt(), c.nExit);
        EXPECT_EQ(summary.value("addresses").toInt(), 6);
        int nCounted = 0;
        for (const QString& strKey : summary.value("reasons").toObject().keys()) {
            const int nCount = summary.value("reasons").toObject().value(strKey).toInt();
            EXPECT_EQ(nCount, reasons[strKey.toStdString()]) << strKey.toStdString();
            nCounted += nCount;
        }
        EXPECT_EQ(nCounted, 6);
        EXPECT_NE(run.Err().find("; exit status " + std::to_string(c.nExit) + "\n"), std::string::npos)
            << run.Err();
    }
}

TEST(RescueSendRecord, TheDeadlineEndsWhatRunsAndWhatWaitsWithItsOwnReason)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    const struct
    {
        const char* pszName;
        QStringList peerArgs;
        QStringList sendArgs;
        int nExit;
        std::vector<std::string> messages; // each address's summary text, in order
    } cases[] = {
        {"cuts a grant wait; the others never start",
         {"--no-grant"},
         {"--deadline", "0.4", "--parallel", "1", "--grant-timeout", "0"},
         5,
         {"Stopped by the deadline of 0.4 s.", "not started before the deadline of 0.4 s",
          "not started before the deadline of 0.4 s"}},
        {"not reached", {}, {"--deadline", "30"}, 0, {"rescued", "rescued", "rescued"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const auto pPeer = StartFleetPeer(3, c.peerArgs);
        ASSERT_TRUE(pPeer->IsRunning());
        CSendRun run(PortArgs(pPeer->GetPort()) + c.sendArgs +
                     QStringList{"--json", "--no-reboot", QString::fromStdString(strFile)} +
                     AsArgs(FleetAddresses(3)));
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
        const auto ends = EndEvents(ParseEvents(run.Out()));
        ASSERT_EQ(ends.size(), 3u);
        const auto addresses = FleetAddresses(3);
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const QJsonObject& end = ends.at(addresses[i]);
            EXPECT_EQ(end.value("reason").toString(), c.nExit == 0 ? "rescued" : "deadline");
            EXPECT_EQ(end.value("exit").toInt(), c.nExit);
            EXPECT_EQ(end.value("message").toString().toStdString(), c.messages[i]);
        }
        EXPECT_EQ(SummaryEvent(run.Out()).value("exit").toInt(), c.nExit);
    }
}
// ---------------------------------------------------------------------------
// Retries, resuming, dry runs

// The attempts' events of one address: each retry's reason, then the end's.
struct SAttempts
{
    std::vector<std::string> retried; // the reason of each retry, in order
    QJsonObject end;
};

std::map<std::string, SAttempts> AttemptsByAddress(const std::vector<QJsonObject>& events)
{
    std::map<std::string, SAttempts> attempts;
    std::map<std::string, int> lastAttempt;
    for (const QJsonObject& event : events) {
        const std::string strAddress = event.value("address").toString().toStdString();
        const int nAttempt = event.value("attempt").toInt();
        EXPECT_GE(nAttempt, lastAttempt[strAddress]) << "attempts go forward";
        lastAttempt[strAddress] = nAttempt;
        if (event.value("event").toString() == "retry") {
            attempts[strAddress].retried.push_back(event.value("reason").toString().toStdString());
            EXPECT_EQ(static_cast<std::size_t>(nAttempt), attempts[strAddress].retried.size());
        } else if (event.value("event").toString() == "end") {
            attempts[strAddress].end = event;
        }
    }
    return attempts;
}

TEST(RescueSendRetry, OnlyAFailureBeforeAnyWorkIsTriedAgain)
{
    CTempDir dir;
    const std::string strSmall = dir.MakeFile("small.hvp", SMALL);
    const std::string strLarge = dir.MakeFile("large.hvp", LARGER_THAN_BUFFERS);
    const QStringList fast{"--retry-delay", "0.05"};
    const struct
    {
        const char* pszName;
        QStringList peerArgs;
        QStringList sendArgs;
        bool bLarge;
        int nExit;
        std::vector<std::string> retried; // each address's retries' reasons
        const char* pszReason;            // each address's final reason
    } cases[] = {
        {"refuses twice, then accepts",
         {"--refuse-first", "2"},
         fast + QStringList{"--retries", "3"},
         false,
         0,
         {"connection-lost", "connection-lost"},
         "rescued"},
        {"refuses twice, one retry too few",
         {"--refuse-first", "2"},
         fast + QStringList{"--retries", "1"},
         false,
         4,
         {"connection-lost"},
         "connection-lost"},
        {"no grant in time",
         {"--no-grant"},
         fast + QStringList{"--retries", "1", "--grant-timeout", "0.2"},
         false,
         5,
         {"grant-timeout"},
         "grant-timeout"},
        {"a stall is never retried: the MCU may be erasing its flash",
         {"--stop-reading-after", "65536"},
         fast + QStringList{"--retries", "3", "--idle-timeout", "0.3"},
         true,
         5,
         {},
         "idle-timeout"},
        {"never after the end of the file",
         {"--half-close"},
         fast + QStringList{"--retries", "3"},
         false,
         4,
         {},
         "connection-lost"},
        {"no retries asked for", {"--refuse-first", "1"}, {}, false, 4, {}, "connection-lost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const auto pPeer = StartFleetPeer(3, c.peerArgs);
        ASSERT_TRUE(pPeer->IsRunning());
        CSendRun run(
            PortArgs(pPeer->GetPort()) + c.sendArgs +
            QStringList{"--json", "--no-reboot", QString::fromStdString(c.bLarge ? strLarge : strSmall)} +
            AsArgs(FleetAddresses(3)));
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
        const auto attempts = AttemptsByAddress(ParseEvents(run.Out()));
        ASSERT_EQ(attempts.size(), 3u) << run.Out();
        for (const auto& [strAddress, a] : attempts) {
            SCOPED_TRACE(strAddress);
            EXPECT_EQ(a.retried, c.retried);
            EXPECT_EQ(a.end.value("reason").toString(), c.pszReason);
            // The exit is the last attempt's.
            EXPECT_EQ(a.end.value("exit").toInt(), c.nExit);
            EXPECT_EQ(a.end.value("attempt").toInt(), static_cast<int>(c.retried.size() + 1));
        }
    }
}

TEST(RescueSendResume, SendsOnlyWhatTheEarlierRunDidNotRescueAndOnlyTheSameImage)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    const std::string strOther = dir.MakeFile("other.hvp", SMALL + 1);
    const auto pPeer = StartFleetPeer(3);
    ASSERT_TRUE(pPeer->IsRunning());
    // 127.0.1.5 refuses: nothing listens there.
    const QStringList addresses{"127.0.0.1", "127.0.1.1", "127.0.1.2", "127.0.1.5"};
    const std::string strFirst = dir.File("first.jsonl");
    CSendRun first(PortArgs(pPeer->GetPort()) +
                   QStringList{"--quiet", "--no-reboot", "--json-file", QString::fromStdString(strFirst),
                               QString::fromStdString(strFile)} +
                   addresses);
    ASSERT_EQ(first.Finish(), 4) << first.Err();
    const std::string strRecord = ReadText(strFirst);
    // The same run, cut short before 127.0.1.1's end was written.
    std::string strCut;
    for (const std::string& strLine : SplitLines(strRecord))
        if (strLine.find("\"event\":\"end\"") == std::string::npos ||
            strLine.find("\"127.0.1.1\"") == std::string::npos)
            strCut += strLine + "\n";

    // The same run as an earlier version wrote it, with no image named.
    std::string strNoImage;
    for (const std::string& strLine : SplitLines(strRecord))
        if (strLine.find("\"event\":\"start\"") == std::string::npos)
            strNoImage += strLine + "\n";
    ASSERT_NE(strNoImage, strRecord);

    const std::string strSha = Sha256Hex(strFile);
    const struct
    {
        const char* pszName;
        std::string strRecord;
        QStringList addresses;
        std::string strFile;
        int nExit;
        std::vector<std::string> sent; // the addresses contacted, in order
        std::string strErr;            // a line standard error must hold
    } cases[] = {
        {"the refused address again",
         strRecord,
         addresses,
         strFile,
         4,
         {"127.0.1.5"},
         "rescue-send: resuming '"},
        {"an address without its end counts as not rescued",
         strCut,
         addresses,
         strFile,
         4,
         {"127.0.1.1", "127.0.1.5"},
         " 2 of 4 addresses left, the others rescued"},
        {"none left",
         strRecord,
         {"127.0.1.2", "127.0.0.1"},
         strFile,
         0,
         {},
         "rescue-send: all 2 addresses were rescued in the earlier run ('"},
        {"another image",
         strRecord,
         addresses,
         strOther,
         64,
         {},
         "(sha256 " + strSha + "); expected the same image to resume"},
        {"a record without the image's hash",
         strNoImage,
         addresses,
         strFile,
         64,
         {},
         "' has no image hash (no start event with a sha256)"},
        {"not a record",
         "rescued\n",
         addresses,
         strFile,
         64,
         {},
         "line 1 is not an event of rescue-send's JSON record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strEarlier = dir.File("earlier.jsonl");
        {
            QFile earlier(QString::fromStdString(strEarlier));
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
            earlier.write(QByteArray::fromStdString(c.strRecord));
        }
        CSendRun run(PortArgs(pPeer->GetPort()) +
                     QStringList{"--json", "--no-reboot", "--resume-from", QString::fromStdString(strEarlier),
                                 QString::fromStdString(c.strFile)} +
                     c.addresses);
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
        EXPECT_NE(run.Err().find(c.strErr), std::string::npos) << run.Err();
        std::vector<std::string> sent;
        for (const auto& [strAddress, end] : EndEvents(ParseEvents(run.Out())))
            sent.push_back(strAddress);
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(RescueSendDryRun, ChecksWhatARunWouldAndContactsNothing)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 3000);
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    const struct
    {
        const char* pszName;
        std::string strFile;
        std::string strLimits;
        int nExit;
        std::string strOut; // the start of standard output
        std::string strErr; // the start of standard error
    } cases[] = {
        {"a fleet that fits", strFile, "", 0, "rescue-send: dry run: 20 addresses, at most 20 at once (", ""},
        {"a missing file", dir.File("missing.hvp"), "", 6, "", "rescue-send: Cannot open the file "},
        {"beyond the open-file limit", strFile, "ulimit -n 30", 64, "",
         "rescue-send: 20 transfers at once need "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
#ifdef _WIN32
        if (!c.strLimits.empty())
            continue; // Windows sets no open-file limit to run into
#endif
        CSendRun run(PortArgs(peer.GetPort()) + QStringList{"--dry-run", "--no-reboot",
                                                            QString::fromStdString(c.strFile), "127.0.0.1",
                                                            "127.0.1.1-19"},
                     {"", c.strLimits});
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
        EXPECT_TRUE(StartsWith(run.Out(), c.strOut)) << run.Out();
        EXPECT_TRUE(StartsWith(run.Err(), c.strErr)) << run.Err();
        if (c.nExit == 0) {
            EXPECT_NE(
                run.Out().find(": 3000 bytes, sha256 " + Sha256Hex(strFile) + "; nothing was contacted\n"),
                std::string::npos)
                << run.Out();
        }
    }
    // A connection the peer accepted would have left its done line by now.
    CSendRun probe(PortArgs(peer.GetPort()) +
                   QStringList{"--quiet", "--no-reboot", QString::fromStdString(strFile), "127.0.0.1"});
    ASSERT_EQ(probe.Finish(), 0);
    ASSERT_TRUE(peer.WaitForLine("done "));
    EXPECT_EQ(peer.LinesWith("done ").size(), 1u) << "only the last run reached the MCU";
}
TEST(RescueSendRecord, AHangUpEndsASearchWithItsSummary)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no signals to send from a test";
#endif
    SScanHosts hosts({"127.84.0.2"}, "127.84.0.4");
    ASSERT_TRUE(hosts.IsReady());
    CTempDir dir;
    const std::string strRecord = dir.File("scan.jsonl");
    // One at a time: the silent address holds the search while the signal comes.
    CSendRun run(PortArgs(hosts.peer.GetPort()) +
                 QStringList{"--scan", "--parallel", "1", "--connect-timeout", "0.9", "--json-file",
                             QString::fromStdString(strRecord), "127.84.0.1-8"});
    ASSERT_TRUE(ServeUntil([&] { return ReadText(strRecord).find("\"answered\"") != std::string::npos; }));
    ASSERT_EQ(QProcess::execute("kill", {"-HUP", QString::number(run.GetPid())}), 0);
    EXPECT_EQ(run.Finish(), 129) << run.Err();
    EXPECT_EQ(run.Out(), "127.84.0.2\n");
    const QJsonObject summary = SummaryEvent(ReadText(strRecord));
    EXPECT_EQ(summary.value("exit").toInt(), 129);
    EXPECT_EQ(summary.value("answered").toInt(), 1);
    EXPECT_GE(summary.value("not_searched").toInt(), 4);
    EXPECT_NE(run.Err().find(" not searched"), std::string::npos) << run.Err();
}
} // namespace
