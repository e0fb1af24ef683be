#pragma once
// What the rescue-send tests share: one run of the real binary with its
// output collected, the reading of its JSON record, and the simulated MCUs
// and hosts the runs meet.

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
#include "support/ImageChanges.h"
#include "support/LoopbackHosts.h"
#include "support/PeerHost.h"
#include "support/PeerProcess.h"
#include "support/PlatformErrors.h"

#ifndef RESCUE_SEND_PATH
#error "tests/send needs the rescue-send target"
#endif

using namespace std::chrono_literals;

inline std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::size_t nStart = 0;
    for (std::size_t nEnd; (nEnd = strText.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1)
        lines.push_back(strText.substr(nStart, nEnd - nStart));
    return lines;
}

inline bool StartsWith(const std::string& strText, const std::string& strPrefix)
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
    // The hooked copy, which reads the test variables (tests/hooks); the
    // shipped program ignores them.
    bool bTestHooks = false;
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
        const QString strProgram =
            QString::fromUtf8(setup.bTestHooks ? RESCUE_SEND_HOOKED_PATH : RESCUE_SEND_PATH);
        if (!setup.strPipeTo.empty())
            m_process.start("/bin/bash",
                            QStringList{"-c",
                                        "\"$0\" \"$@\" | " + QString::fromStdString(setup.strPipeTo) +
                                            " >/dev/null; exit ${PIPESTATUS[0]}",
                                        strProgram} +
                                args);
        else if (setup.strShellBefore.empty())
            m_process.start(strProgram, args);
        else
            m_process.start(
                "/bin/sh",
                QStringList{"-c", QString::fromStdString(setup.strShellBefore) + " && exec \"$0\" \"$@\"",
                            strProgram} +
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

inline QStringList PortArgs(unsigned nPort)
{
    return {"--port", QString::number(nPort)};
}

// The events the run as a whole has, without an address.
inline bool IsRunEvent(const QJsonObject& event)
{
    const QString strEvent = event.value("event").toString();
    return strEvent == "summary" || strEvent == "start" || strEvent == "open_files";
}

// What earlier runs rescued, or a dry run plans: an address, and no attempt.
inline bool IsAttemptless(const QJsonObject& event)
{
    const QString strEvent = event.value("event").toString();
    return strEvent == "answered" || strEvent == "carried" || strEvent == "planned";
}

// Every line of a --json run: one JSON object naming an event, the moment it
// happened (UTC, milliseconds) and the run, the same id on every line.
inline std::vector<QJsonObject> ParseAllEvents(const std::string& strOut)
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
        // A search has no attempts, nor does what is carried or planned.
        if (!IsRunEvent(event) && !IsAttemptless(event)) {
            EXPECT_GE(event.value("attempt").toInt(), 1) << strLine;
        }
        events.push_back(event);
    }
    return events;
}

// The events of the addresses, in order; the run's own are checked and left out.
inline std::vector<QJsonObject> ParseEvents(const std::string& strOut)
{
    std::vector<QJsonObject> events;
    for (const QJsonObject& event : ParseAllEvents(strOut))
        if (!IsRunEvent(event))
            events.push_back(event);
    return events;
}

// The run's summary event, the last line; an empty object when it is missing.
inline QJsonObject SummaryEvent(const std::string& strOut)
{
    const auto events = ParseAllEvents(strOut);
    if (events.empty() || events.back().value("event").toString() != "summary")
        return {};
    return events.back();
}

// The final event of each address, by address; an address must have one at most.
inline std::map<std::string, QJsonObject> EndEvents(const std::vector<QJsonObject>& events)
{
    std::map<std::string, QJsonObject> ends;
    for (const QJsonObject& event : events)
        if (event.value("event").toString() == "end") {
            const auto [it, bNew] = ends.emplace(event.value("address").toString().toStdString(), event);
            EXPECT_TRUE(bNew) << "a second end for " << it->first;
        }
    return ends;
}

inline std::vector<std::string> EventNames(const std::vector<QJsonObject>& events)
{
    std::vector<std::string> names;
    for (const auto& event : events)
        names.push_back(event.value("event").toString().toStdString());
    return names;
}

inline const std::string CLOSED_EARLY = "Connection closed by the MCU before its verdict.";
constexpr std::size_t SMALL = 100'000;
// Larger than everything loopback's socket buffers can hold, so the sender
// really stalls when the peer stops reading.
constexpr std::size_t LARGER_THAN_BUFFERS = 32u << 20;

// Simulated MCUs on some addresses of a range, a silent host on one; nothing
// listens on the others, which refuse.
struct SScanHosts
{
    SScanHosts(const std::vector<std::string>& answering, const std::string& strSilent)
        : peer(ListenOn(answering)), silent(strSilent, peer.GetPort())
    {
    }
    bool IsReady() const { return peer.IsRunning() && silent.IsReady(); }

    CPeerHost peer;
    CSilentHost silent;
};

inline std::vector<std::string> Sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A port on which no loopback address answers: every connection is refused at
// once, which tells a run that was refused before connecting from one that ran.
inline unsigned ClosedPort()
{
    CPeerHost peer;
    const unsigned nPort = peer.GetPort();
    peer.Stop();
    return nPort;
}

// The simulated MCUs of a fleet: one rescue-peer listening on 127.0.0.1 and on
// 127.0.1.1 up to 127.0.1.(nCount - 1), all at one port.
inline std::unique_ptr<CPeerHost> StartFleetPeer(std::size_t nCount, const QStringList& args = {})
{
    QStringList all = args;
    for (std::size_t i = 1; i < nCount; ++i)
        all += {"--listen", "127.0.1." + QString::number(i) + ":0"};
    return std::make_unique<CPeerHost>(all);
}

inline std::vector<std::string> FleetAddresses(std::size_t nCount)
{
    std::vector<std::string> addresses{"127.0.0.1"};
    for (std::size_t i = 1; i < nCount; ++i)
        addresses.push_back("127.0.1." + std::to_string(i));
    return addresses;
}

inline std::string ReadText(const std::string& strPath)
{
    QFile file(QString::fromStdString(strPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

inline QStringList AsArgs(const std::vector<std::string>& addresses)
{
    QStringList args;
    for (const std::string& strAddress : addresses)
        args << QString::fromStdString(strAddress);
    return args;
}
