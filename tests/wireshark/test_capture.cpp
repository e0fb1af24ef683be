// A real transfer between rescue-send and rescue-peer, captured on loopback with
// tshark and decoded with our dissector: every message type shows the values
// that were sent. Capturing needs root (or capture rights); without them the
// test is skipped.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QProcess>
#include <QStringList>
#include <QUdpSocket>

#include <string>
#include <vector>

#include "Tshark.h"
#include "support/PeerProcess.h"

#ifndef RESCUE_SEND_PATH
#define RESCUE_SEND_PATH ""
#endif

namespace {
QStringList ToQt(const std::vector<std::string>& args)
{
    QStringList out;
    for (const auto& s : args)
        out << QString::fromStdString(s);
    return out;
}

// tshark writing a capture file while it prints one summary line per frame,
// decoded with the dissector, so a test can wait for the last message it needs.
class CCapture
{
public:
    CCapture(const std::string& strFile, const std::vector<unsigned>& ports)
    {
        // tshark is capturing once it sees a probe: datagrams sent to ourselves.
        // Its own "Capturing on" comes before it really is, and even when it
        // then fails for want of rights.
        m_probe.bind(QHostAddress::LocalHost, 0);
        const unsigned nProbePort = m_probe.localPort();
        QStringList args{"-n",
                         "-l",
                         "-P",
                         "-i",
                         "lo",
                         "-w",
                         QString::fromStdString(strFile),
                         "-X",
                         QString("lua_script:") + RESCUE_DISSECTOR_PATH};
        QString strFilter = QString("udp port %1").arg(nProbePort);
        for (unsigned nPort : ports)
            strFilter += QString(" or tcp port %1").arg(nPort);
        args << "-f" << strFilter << ToQt(DecodeAsArgs(ports));
        m_process.start(QString::fromStdString(FindTshark()), args);

        const std::string strProbeSeen = " " + std::to_string(nProbePort) + " Len=";
        for (int i = 0; i < 150 && !m_bCapturing && m_process.state() != QProcess::NotRunning; ++i) {
            m_probe.writeDatagram("probe", QHostAddress::LocalHost, static_cast<quint16>(nProbePort));
            m_bCapturing = WaitForSummary(strProbeSeen, std::chrono::milliseconds(200));
        }
    }
    ~CCapture() { Stop(); }

    bool IsCapturing() const { return m_bCapturing; }
    // Capturing is a privilege; anything else going wrong is a failure.
    bool LacksPermission() const
    {
        return m_strErr.find("ermission") != std::string::npos ||
               m_strErr.find("not permitted") != std::string::npos;
    }
    const std::string& ErrorText() const { return m_strErr; }

    bool WaitForSummary(const std::string& strNeedle,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return ServeUntil(
            [&] {
                Read();
                return m_strOut.find(strNeedle) != std::string::npos;
            },
            timeout);
    }
    const std::string& Summaries() const { return m_strOut; }

    void Stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
        Read();
    }

private:
    void Read()
    {
        m_strOut += m_process.readAllStandardOutput().toStdString();
        m_strErr += m_process.readAllStandardError().toStdString();
    }

    QUdpSocket m_probe;
    QProcess m_process;
    std::string m_strOut, m_strErr;
    bool m_bCapturing = false;
};

struct SRun
{
    const char* pszName;
    QStringList peerArgs;
    std::string strFile;
    std::size_t nFileSize;
    QStringList sendArgs;
};

int RunSend(const SRun& run, unsigned nPort, const std::string& strFile)
{
    QProcess send;
    QStringList args{"--quiet", "--port", QString::number(nPort)};
    args << run.sendArgs << QString::fromStdString(strFile) << "127.0.0.1";
    send.start(RESCUE_SEND_PATH, args);
    if (!send.waitForFinished(60000)) {
        send.kill();
        send.waitForFinished(5000);
        return -1;
    }
    return send.exitStatus() == QProcess::NormalExit ? send.exitCode() : -1;
}

std::vector<std::string> Types(const std::vector<SDecodedMessage>& messages)
{
    std::vector<std::string> out;
    for (const auto& message : messages)
        out.push_back(message.Get("rescue.type_name"));
    return out;
}
} // namespace

TEST(DissectorCaptureTest, DecodesRealTransfersCapturedOnLoopback)
{
    if (FindTshark().empty())
        GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh installs it)";
    if (std::string(RESCUE_SEND_PATH).empty())
        GTEST_SKIP() << "rescue-send is not built";

    CTempDir dir;
    // A: replies dripped a byte at a time, so the grant and the result come in
    //    pieces; a file whose last slice is short; success and a reboot.
    // B: a grant of 255 first, joined with the real grant in one write; a file
    //    of whole slices, so an empty data message ends it; the file rejected.
    // C: a grant with a malformed header before the real one.
    const std::vector<SRun> runs = {
        {"dripped, rescued",
         {"--channel", "7", "--status", "0", "--drip"},
         "firmware-a.hvp",
         2 * 1024 + 952,
         {"--reboot"}},
        {"joined, rejected",
         {"--grant-255-first", "--channel", "9", "--status", "2", "--join"},
         "firmware-b.hvp",
         2 * 1024,
         {"--no-reboot"}},
        {"malformed header", {"--bad-header"}, "firmware-c.hvp", 10, {"--no-reboot", "--grant-timeout", "3"}},
    };
    std::vector<std::unique_ptr<CPeerProcess>> peers;
    std::vector<unsigned> ports;
    for (const auto& run : runs) {
        peers.push_back(std::make_unique<CPeerProcess>(QStringList{"--once"} + run.peerArgs));
        ASSERT_TRUE(peers.back()->IsRunning()) << run.pszName;
        ports.push_back(peers.back()->GetPort());
    }

    const std::string strCapture = dir.File("transfer.pcapng");
    CCapture capture(strCapture, ports);
    if (!capture.IsCapturing() && capture.LacksPermission())
        GTEST_SKIP() << "no permission to capture on lo: " << capture.ErrorText();
    ASSERT_TRUE(capture.IsCapturing()) << capture.ErrorText();

    std::vector<int> exits;
    for (std::size_t i = 0; i < runs.size(); ++i)
        exits.push_back(RunSend(runs[i], ports[i], dir.MakeFile(runs[i].strFile, runs[i].nFileSize)));
    EXPECT_EQ(exits[0], 0);
    EXPECT_EQ(exits[1], 2); // invalid packet file

    // The last message of each run has been seen, so the file holds them all.
    EXPECT_TRUE(capture.WaitForSummary("MSG_REBOOT")) << capture.Summaries();
    EXPECT_TRUE(capture.WaitForSummary("invalid packet file")) << capture.Summaries();
    EXPECT_TRUE(capture.WaitForSummary("Malformed header")) << capture.Summaries();
    capture.Stop();

    std::string strError;
    const auto decoded = DecodeCapture(strCapture, ports, strError);
    ASSERT_EQ(strError, "");

    {
        SCOPED_TRACE(runs[0].pszName);
        const auto messages = MessagesOnPort(decoded, ports[0]);
        const std::vector<std::string> expected = {"MSG_START", "MSG_GRANT", "MSG_DATA",   "MSG_DATA",
                                                   "MSG_DATA",  "MSG_END",   "MSG_RESULT", "MSG_REBOOT"};
        ASSERT_EQ(Types(messages), expected);
        EXPECT_EQ(messages[0].Get("rescue.file_name"), "firmware-a.hvp");
        EXPECT_EQ(messages[0].Get("rescue.length"), "133");
        EXPECT_EQ(messages[0].nDstPort, ports[0]);
        EXPECT_EQ(messages[1].Get("rescue.grant"), "7");
        EXPECT_EQ(messages[1].Get("rescue.channel"), "7");
        EXPECT_EQ(messages[1].Get("rescue.grants_nothing"), "0");
        EXPECT_EQ(messages[1].nSrcPort, ports[0]);
        const char* payloads[] = {"1024", "1024", "952"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(messages[2 + i].Get("rescue.channel"), "7");
            EXPECT_EQ(messages[2 + i].Get("rescue.payload_length"), payloads[i]);
        }
        EXPECT_EQ(messages[5].Get("rescue.channel"), "7");
        EXPECT_EQ(messages[6].Get("rescue.channel"), "7");
        EXPECT_EQ(messages[6].Get("rescue.status"), "0");
        EXPECT_EQ(messages[6].Get("rescue.status_meaning"), "rescued successfully");
        EXPECT_EQ(messages[7].Get("rescue.length"), "5");
        for (const auto& message : messages)
            EXPECT_FALSE(message.Has("_ws.expert")) << message.Get("_ws.expert.message");
    }
    {
        SCOPED_TRACE(runs[1].pszName);
        const auto messages = MessagesOnPort(decoded, ports[1]);
        const std::vector<std::string> expected = {"MSG_START", "MSG_GRANT", "MSG_GRANT", "MSG_DATA",
                                                   "MSG_DATA",  "MSG_DATA",  "MSG_END",   "MSG_RESULT"};
        ASSERT_EQ(Types(messages), expected);
        EXPECT_EQ(messages[0].Get("rescue.file_name"), "firmware-b.hvp");
        EXPECT_EQ(messages[1].Get("rescue.grant"), "255");
        EXPECT_EQ(messages[1].Get("rescue.grants_nothing"), "1");
        EXPECT_FALSE(messages[1].Has("rescue.channel"));
        EXPECT_EQ(messages[2].Get("rescue.grant"), "9");
        EXPECT_EQ(messages[2].Get("rescue.channel"), "9");
        EXPECT_EQ(messages[1].nFrame, messages[2].nFrame) << "both grants were written at once";
        const char* payloads[] = {"1024", "1024", "0"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(messages[3 + i].Get("rescue.channel"), "9");
            EXPECT_EQ(messages[3 + i].Get("rescue.payload_length"), payloads[i]);
        }
        EXPECT_EQ(messages[6].Get("rescue.channel"), "9");
        EXPECT_EQ(messages[7].Get("rescue.channel"), "9");
        EXPECT_EQ(messages[7].Get("rescue.status"), "2");
        EXPECT_EQ(messages[7].Get("rescue.status_meaning"), "invalid packet file");
    }
    {
        SCOPED_TRACE(runs[2].pszName);
        const auto messages = MessagesOnPort(decoded, ports[2]);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0].Get("rescue.type_name"), "MSG_START");
        EXPECT_EQ(messages[0].Get("rescue.file_name"), "firmware-c.hvp");
        const SDecodedMessage* pBad = nullptr;
        for (const auto& message : messages)
            if (message.Has("rescue.malformed_header"))
                pBad = &message;
        ASSERT_NE(pBad, nullptr);
        EXPECT_EQ(pBad->nSrcPort, ports[2]);
        EXPECT_EQ(pBad->Get("rescue.version"), "4");
        EXPECT_EQ(pBad->Get("_ws.expert.message"), "Malformed TPKT header: version is 4, expected 3");
    }
}
