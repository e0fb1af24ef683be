// rescue-send's record and timeouts follow what the MCU's TCP acknowledged,
// against the simulated MCU with a small receive buffer.
#include <QDateTime>

#include <csignal>
#include <thread>

#include "SendRun.h"

namespace {
// ---------------------------------------------------------------------------
// What the MCU acknowledged

// rescue-send's record follows what the MCU's TCP acknowledged: never less
// than the MCU read, never more than that plus its receive buffer; a shut
// window is a stall (idle timeout), the verdict timeout runs from
// "delivered". Where the system cannot tell (wine), "acked" is null and
// "bytes" is what was handed over.
struct SAckedRow
{
    const char* pszName;
    QStringList peerArgs;
    std::size_t nFileSize;
    QStringList sendArgs;
    int nExit;
    const char* pszReason;
    bool bDelivered; // a "delivered" event comes
};

void PrintTo(const SAckedRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CSendAcknowledgedTest : public ::testing::TestWithParam<SAckedRow>
{
};

constexpr int ACK_RECEIVE_BUFFER = 64 * 1024;

TEST_P(CSendAcknowledgedTest, RecordsWhatTheMcuTook)
{
    const SAckedRow& row = GetParam();
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", row.nFileSize);
    CPeerHost peer(row.peerArgs + QStringList{"--receive-buffer", QString::number(ACK_RECEIVE_BUFFER)});
    ASSERT_TRUE(peer.IsRunning());
    ASSERT_TRUE(peer.WaitForLine("receive buffer "));
    const std::uint64_t nHeld = std::stoull(peer.FindLine("receive buffer ").substr(15));
    CSendRun run(PortArgs(peer.GetPort()) + row.sendArgs +
                 QStringList{"--json", "--no-reboot", QString::fromStdString(strFile), "127.0.0.1"});
    EXPECT_EQ(run.Finish(), row.nExit) << run.Err();
    const auto events = ParseEvents(run.Out());
    ASSERT_FALSE(events.empty());
    const QJsonObject end = events.back();
    const auto names = EventNames(events);
    EXPECT_EQ(std::count(names.begin(), names.end(), "sent"), 1) << "every row hands its end message over";
    EXPECT_EQ(end.value("handed").toInteger(), static_cast<qint64>(row.nFileSize));
    if (end.value("acked").isNull()) {
        // The timing as the handed-over count gives it: a reader that stops
        // once all of it is handed over is a verdict that is late.
        EXPECT_EQ(end.value("bytes").toInteger(), end.value("handed").toInteger());
        EXPECT_EQ(std::count(names.begin(), names.end(), "delivered"), 1);
        return;
    }
    EXPECT_EQ(end.value("reason").toString(), row.pszReason);
    const auto itDelivered = std::find(names.begin(), names.end(), "delivered");
    EXPECT_EQ(itDelivered != names.end(), row.bDelivered);
    const qint64 nAcked = end.value("acked").toInteger();
    EXPECT_EQ(end.value("bytes").toInteger(), nAcked);
    // What the MCU read: all of it, or up to where it stopped.
    qint64 nReceived = static_cast<qint64>(row.nFileSize);
    const std::string strNote = "no longer reading after ";
    for (const std::string& strLine : peer.ErrLines())
        if (const auto nAt = strLine.find(strNote); nAt != std::string::npos)
            nReceived = std::stoll(strLine.substr(nAt + strNote.size()));
    EXPECT_LE(nReceived, nAcked);
    // Linux may take somewhat more than it reports: a buffer's worth at most.
    EXPECT_LE(nAcked, nReceived + 2 * static_cast<qint64>(nHeld));
    for (const QJsonObject& event : events) {
        if (event.value("event").toString() != "progress")
            continue;
        EXPECT_LE(event.value("acked").toInteger(), event.value("handed").toInteger());
        EXPECT_EQ(event.value("bytes").toInteger(), event.value("acked").toInteger());
    }
    if (itDelivered == names.end())
        return;
    const QJsonObject delivered = events[static_cast<std::size_t>(itDelivered - names.begin())];
    EXPECT_EQ(delivered.value("acked").toInteger(), static_cast<qint64>(row.nFileSize));
    if (std::string(row.pszReason) == "verdict-timeout") {
        // Counted from "delivered", not from the end message handed over.
        const auto tDelivered = QDateTime::fromString(delivered.value("time").toString(), Qt::ISODateWithMs);
        const auto tEnd = QDateTime::fromString(end.value("time").toString(), Qt::ISODateWithMs);
        EXPECT_GE(tDelivered.msecsTo(tEnd), 1000);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Peer, CSendAcknowledgedTest,
    ::testing::Values(SAckedRow{.pszName = "Normal",
                                .peerArgs = {},
                                .nFileSize = 2u << 20,
                                .sendArgs = {},
                                .nExit = 0,
                                .pszReason = "rescued",
                                .bDelivered = true},
                      SAckedRow{.pszName = "SlowReader",
                                .peerArgs = {"--read-rate", "4000000"},
                                .nFileSize = 1u << 20,
                                .sendArgs = {"--idle-timeout", "2"},
                                .nExit = 0,
                                .pszReason = "rescued",
                                .bDelivered = true},
                      // All of it handed over long before the MCU stops: still a stall,
                      // never a verdict that is late.
                      SAckedRow{.pszName = "StopsReading",
                                .peerArgs = {"--stop-reading-after", "1048576"},
                                .nFileSize = 4u << 20,
                                .sendArgs = {"--idle-timeout", "1", "--verdict-timeout", "3"},
                                .nExit = 5,
                                .pszReason = "idle-timeout",
                                .bDelivered = false},
                      SAckedRow{.pszName = "ReadsSlowlyThenStops",
                                .peerArgs = {"--read-rate", "4000000", "--stop-reading-after", "524288"},
                                .nFileSize = 4u << 20,
                                .sendArgs = {"--idle-timeout", "1", "--verdict-timeout", "3"},
                                .nExit = 5,
                                .pszReason = "idle-timeout",
                                .bDelivered = false},
                      // Everything held, the end message waiting unread in its buffer.
                      SAckedRow{.pszName = "StallAfterTheEndMessage",
                                .peerArgs = {"--stop-reading-after", "1048576"},
                                .nFileSize = 1u << 20,
                                .sendArgs = {"--idle-timeout", "20", "--verdict-timeout", "1"},
                                .nExit = 5,
                                .pszReason = "verdict-timeout",
                                .bDelivered = true}),
    [](const auto& info) { return std::string(info.param.pszName); });

// A tool that was itself stopped (a suspended laptop) looks again before it
// blames the MCU: the MCU took what it had meanwhile.
TEST(RescueSend, AToolStoppedForLongerThanItsIdleTimeoutDoesNotBlameTheMcu)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SIGSTOP";
#else
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 8u << 20);
    // A process of its own: the pause below must not stop the MCU as well.
    CPeerProcess peer({"--read-rate", "2000000"});
    ASSERT_TRUE(peer.IsRunning());
    CSendRun run(PortArgs(peer.GetPort()) + QStringList{"--json", "--no-reboot", "--idle-timeout", "1",
                                                        QString::fromStdString(strFile), "127.0.0.1"});
    ASSERT_TRUE(run.WaitForOutput("\"granted\""));
    // The pause is the point: longer than the idle timeout.
    ::kill(static_cast<pid_t>(run.GetPid()), SIGSTOP);
    std::this_thread::sleep_for(2500ms);
    ::kill(static_cast<pid_t>(run.GetPid()), SIGCONT);
    EXPECT_EQ(run.Finish(), 0) << run.Out();
#endif
}
} // namespace
