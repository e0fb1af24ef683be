// rescue-send and the connection watch: an MCU that stops reading is a
// stall, one that vanishes is a lost connection.

#include "SendRun.h"

namespace {
// ---------------------------------------------------------------------------
// The connection watch

// The watch's bound for the hooked runs started while it lives, shortened so
// that they take seconds; the shipped bound is 90 s. Not below 2 s: Linux probes a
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
    CPeerHost peer({"--stop-reading-after", "65536"});
    ASSERT_TRUE(peer.IsRunning());
    CSendRun run(PortArgs(peer.GetPort()) +
                     QStringList{"--idle-timeout", "6", QString::fromStdString(strFile), "127.0.0.1"},
                 {.bTestHooks = true});
    EXPECT_EQ(run.Finish(), 5);
    EXPECT_EQ(run.Out(), "127.0.0.1: The MCU accepted no data for 6 s.\n");
}

struct SVanishRow
{
    const char* pszName; // the phase
    QStringList peerArgs;
    const char* pszDropAfter; // the JSON event after which nothing passes; null: before connecting
    bool bConnected;          // the summary says the connection closed, not only that the system gave up
};

void PrintTo(const SVanishRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CVanishedMcuTest : public ::testing::TestWithParam<SVanishRow>
{
};

TEST_P(CVanishedMcuTest, AVanishedMcuIsReportedInEveryPhaseWithNoTimeoutOfItsOwn)
{
    const SVanishRow& c = GetParam();
    if (const std::string strWhy = CDroppingLink::WhyUnavailable(); !strWhy.empty())
        GTEST_SKIP() << strWhy;
    const std::string strTimedOut = GetSystemErrorText(ERR_TIMED_OUT);
    const std::string strSummary = c.bConnected ? CLOSED_EARLY + " (" + strTimedOut + ")" : strTimedOut;
    const CShortWatch watch(2s);
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", LARGER_THAN_BUFFERS);
    CPeerHost peer(c.peerArgs);
    ASSERT_TRUE(peer.IsRunning());
    CDroppingLink link;
    if (!c.pszDropAfter) {
        ASSERT_TRUE(link.Drop());
    }
    // No timeout of the tool's own: only the watch can end these runs.
    CSendRun run(PortArgs(peer.GetPort()) + QStringList{"--json", "--connect-timeout", "0", "--grant-timeout",
                                                        "0", "--idle-timeout", "0", "--verdict-timeout", "0",
                                                        QString::fromStdString(strFile), "127.0.0.1"},
                 {.bTestHooks = true});
    if (c.pszDropAfter) {
        ASSERT_TRUE(run.WaitForOutput(c.pszDropAfter));
        ASSERT_TRUE(link.Drop());
    }
    EXPECT_EQ(run.Finish(), 4);
    EXPECT_NE(run.Err().find("127.0.0.1: " + strSummary + "\n"), std::string::npos) << run.Err();
    // Whichever way the system words it, the record says it is the watch's.
    const auto ends = EndEvents(ParseEvents(run.Out()));
    ASSERT_EQ(ends.count("127.0.0.1"), 1u);
    EXPECT_EQ(ends.at("127.0.0.1").value("reason").toString(), "vanished");
}

INSTANTIATE_TEST_SUITE_P(
    RescueSendWatch, CVanishedMcuTest,
    ::testing::Values(
        SVanishRow{.pszName = "Connecting", .peerArgs = {}, .pszDropAfter = nullptr, .bConnected = false},
        SVanishRow{.pszName = "WaitingForTheGrant",
                   .peerArgs = {"--no-grant"},
                   .pszDropAfter = "\"connected\"",
                   .bConnected = true},
        // The MCU's window is shut by the time nothing passes, or is about to be.
        SVanishRow{.pszName = "Sending",
                   .peerArgs = {"--stop-reading-after", "65536"},
                   .pszDropAfter = "\"granted\"",
                   .bConnected = true},
        SVanishRow{.pszName = "WaitingForTheVerdict",
                   .peerArgs = {"--verdict-delay", "3600000"},
                   .pszDropAfter = "\"sent\"",
                   .bConnected = true}),
    [](const auto& info) { return std::string(info.param.pszName); });
} // namespace
