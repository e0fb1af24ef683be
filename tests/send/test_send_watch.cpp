// rescue-send and the connection watch: an MCU that stops reading is a
// stall, one that vanishes is a lost connection.

#include "SendRun.h"

namespace {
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
    CPeerHost peer({"--stop-reading-after", "65536"});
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
        CPeerHost peer(c.peerArgs);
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
} // namespace
