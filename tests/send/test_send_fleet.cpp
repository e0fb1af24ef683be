// rescue-send with a fleet: open-file limits, a hundred MCUs, --parallel,
// and an interrupt while a sender is stuck.

#include "SendRun.h"

namespace {
// ---------------------------------------------------------------------------
// A fleet

struct SLimitRow
{
    const char* pszName;
    // Shell commands that set the limits for this run alone; empty leaves them as they are.
    std::string strLimits;
    QStringList args;
    std::size_t nAddresses;
    int nExit;
    std::string strError; // the refusal's start, when refused
};

// GoogleTest finds this overload through the row's namespace and prints the name in place of the
// struct's raw bytes.
void PrintTo(const SLimitRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class COpenFileLimitTest : public ::testing::TestWithParam<SLimitRow>
{
};

// The port is closed, so each transfer that starts ends in "Connection refused". That separates
// the two outcomes: exit status 4 means the limit let every address be tried, 64 that the fleet
// was turned down beforehand.
TEST_P(COpenFileLimitTest, OpenFileLimitIsRaisedAndAFleetThatCannotFitIsRefusedBeforeConnecting)
{
    const SLimitRow& c = GetParam();
#ifdef _WIN32
    GTEST_SKIP() << "Windows sets no open-file limit to raise or to run into";
#endif
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    const unsigned nPort = ClosedPort();
    ASSERT_NE(nPort, 0u);
    CSendRun run(PortArgs(nPort) + c.args +
                     QStringList{"--json", QString::fromStdString(strFile),
                                 "127.0.0.1-" + QString::number(c.nAddresses)},
                 {"", c.strLimits});
    EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
    if (c.nExit == 64) {
        // With --json a run that starts writes events here, so empty output shows the refusal came
        // first.
        EXPECT_EQ(run.Out(), "") << "no MCU may be contacted";
        const auto lines = SplitLines(run.Err());
        ASSERT_EQ(lines.size(), 2u) << run.Err();
        EXPECT_TRUE(StartsWith(lines[0], c.strError)) << lines[0];
        // The 40 is the hard limit of the refused rows, since "ulimit -n" sets the soft and the
        // hard one together. A refused row with another limit needs this text to follow it.
        EXPECT_NE(lines[0].find(" open files, but the system allows 40 (the hard limit of open files"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("; run at most "), std::string::npos) << lines[0];
        return;
    }
    // Every address was tried and refused by the closed port, none by the limit.
    const auto summary = SplitLines(run.Err());
    // One line for each address and a closing total: 20 addresses give 21 lines. An ASSERT,
    // because the loop below indexes by address.
    ASSERT_EQ(summary.size(), c.nAddresses + 1) << run.Err();
    EXPECT_TRUE(
        summary.back().ends_with(": " + std::to_string(c.nAddresses) + " connect-failed; exit status 4"))
        << summary.back();
    for (std::size_t i = 0; i < c.nAddresses; ++i)
        EXPECT_EQ(summary[i], "127.0.0." + std::to_string(i + 1) + ": Connection refused");
}

// The need follows the transfers at once, not the addresses: under a limit of 40, a hundred
// addresses pass with --parallel 10 and fail with 30, and the refusal then names 30 instead of
// 100. Each pszName becomes part of a test name, so it must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    RescueSendFleet, COpenFileLimitTest,
    ::testing::Values(
        // 20 transfers need about 40 files: more than the soft limit, within the hard one.
        SLimitRow{.pszName = "SoftLimitRaisedToTheHardOne",
                  .strLimits = "ulimit -Sn 20 && ulimit -Hn 64",
                  .args = {},
                  .nAddresses = 20,
                  .nExit = 4,
                  .strError = ""},
        SLimitRow{.pszName = "BeyondTheHardLimit",
                  .strLimits = "ulimit -n 40",
                  .args = {},
                  .nAddresses = 100,
                  .nExit = 64,
                  .strError = "rescue-send: 100 transfers at once need "},
        SLimitRow{.pszName = "ParallelBringsItWithin",
                  .strLimits = "ulimit -n 40",
                  .args = {"--parallel", "10"},
                  .nAddresses = 100,
                  .nExit = 4,
                  .strError = ""},
        SLimitRow{.pszName = "ParallelBeyondTheHardLimitToo",
                  .strLimits = "ulimit -n 40",
                  .args = {"--parallel", "30"},
                  .nAddresses = 100,
                  .nExit = 64,
                  .strError = "rescue-send: 30 transfers at once need "}),
    [](const auto& info) { return std::string(info.param.pszName); });

// The fleet is 1 address, a range of 49 and a list of 50, which together must equal what
// FleetAddresses(100) yields, in that order.
TEST(RescueSendFleet, HundredMcusFromArgumentsRangesAndAListAreAllRescuedInArgumentOrder)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 3000);
    const auto pPeer = StartFleetPeer(100);
    ASSERT_TRUE(pPeer->IsRunning());

    // 127.0.0.1 and a range as arguments, the rest as a list on standard input.
    std::string strList = "# the rest of the rack\n\n";
    // Every tenth address, from 50 to 90, carries a trailing comment, so the list covers those as
    // well as the comment line and the blank line at its top.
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
    // Transfers overlap and may finish in any order; comparing whole vectors requires the results
    // in argument order, with none missing or doubled.
    EXPECT_EQ(SplitLines(run.Out()), expected);

    // The tool can exit before the peer has logged the last connection, so the lines are awaited
    // before they are examined.
    ASSERT_TRUE(ServeUntil([&] {
        return std::count_if(pPeer->Lines().begin(), pPeer->Lines().end(),
                             [](const std::string& s) { return StartsWith(s, "done "); }) == 100;
    })) << "every MCU saw its connection end";
    const std::string strSha = Sha256Hex(strFile);
    for (const std::string& strLine : pPeer->Lines()) {
        if (!StartsWith(strLine, "done "))
            continue;
        // The peer's own digest of what it received, so this checks the bytes that arrived and not
        // just the tool's verdict.
        EXPECT_EQ(LineField(strLine, "sha256"), strSha) << strLine;
        EXPECT_EQ(LineField(strLine, "end"), "yes") << strLine;
    }
}

struct SParallelRow
{
    const char* pszName;
    QStringList args;
    // The exact peak and not merely a ceiling: a run that leaves slots idle fails as well.
    int nMostAtOnce;
};

void PrintTo(const SParallelRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CParallelTest : public ::testing::TestWithParam<SParallelRow>
{
};

// Replays the event stream as a counter, up on "connected" and down on "result", and keeps its
// peak. With --parallel 3 it climbs to 3, drops to 2 at the first verdict and returns to 3 when
// the next address connects, so the peak stays 3.
TEST_P(CParallelTest, ParallelBoundsTheTransfersAtOnceAndStartsTheRestInOrder)
{
    const SParallelRow& c = GetParam();
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    // A verdict that takes a while keeps each transfer running long enough to
    // overlap with every one that may run beside it.
    const auto pPeer = StartFleetPeer(8, {"--verdict-delay", "150"});
    ASSERT_TRUE(pPeer->IsRunning());
    QStringList addresses;
    for (const std::string& strAddress : FleetAddresses(8))
        addresses << QString::fromStdString(strAddress);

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
    // Only here is the order of the connects fixed; transfers side by side may connect in any
    // order.
    if (c.nMostAtOnce == 1) {
        EXPECT_EQ(started, FleetAddresses(8)) << "one at a time goes in argument order";
    }
}

INSTANTIATE_TEST_SUITE_P(
    RescueSendFleet, CParallelTest,
    ::testing::Values(SParallelRow{.pszName = "OneAtATime", .args = {"--parallel", "1"}, .nMostAtOnce = 1},
                      SParallelRow{.pszName = "ThreeAtATime", .args = {"--parallel", "3"}, .nMostAtOnce = 3},
                      SParallelRow{.pszName = "AllAtOnce", .args = {}, .nMostAtOnce = 8}),
    [](const auto& info) { return std::string(info.param.pszName); });

struct SStuckInterruptRow
{
    const char* pszName;
    // Without the SIG prefix, as kill takes it after the dash: "-INT".
    const char* pszSignal;
    // 128 plus the signal's number, the shell's convention: 130 for INT (2), 143 for TERM (15).
    int nExit;
};

void PrintTo(const SStuckInterruptRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CStuckInterruptTest : public ::testing::TestWithParam<SStuckInterruptRow>
{
};

TEST_P(CStuckInterruptTest, InterruptEndsTheToolWhileASenderIsStuckReadingTheFile)
{
    const SStuckInterruptRow& c = GetParam();
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no signals to send from a test; its console control events are tried by "
                    "hand (docs/windows.md)";
#endif
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 1u << 20);
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    // The first line appears only when the tool gave up waiting for its sender; a sender that
    // stopped cleanly leaves just the "interrupted" line. That difference tells whether a try met
    // the stuck read.
    const std::string strLeftBehind =
        "rescue-send: 1 transfer did not stop within 2 s (stuck reading the file?); ending without it\n"
        "127.0.0.1: interrupted\n";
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
                         QStringList{"--json", "--no-reboot", QString::fromStdString(strFile), "127.0.0.1"},
                     {.bTestHooks = true});
        // The tool inherits the variable from this process, so it is set before the run is created
        // and cleared straight after, to keep it from whatever is started later.
        qunsetenv("RESCUE_KIT_FAULTS");
        // Progress shows that the first block has gone out, so the signal comes when the sender is
        // at the hanging read or just short of it.
        ASSERT_TRUE(run.WaitForOutput("\"progress\"")) << run.Err();
        ASSERT_EQ(QProcess::execute("kill", {QString("-") + c.pszSignal, QString::number(run.GetPid())}), 0);
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
        const auto events = ParseEvents(run.Out());
        const auto names = EventNames(events);
        // These checks hold for both endings: no end message handed over, and an "error" followed
        // by "end" as the last two events.
        EXPECT_EQ(std::count(names.begin(), names.end(), "sent"), 0);
        EXPECT_EQ(names.back(), "end");
        EXPECT_EQ(names[names.size() - 2], "error");
        // Stuck after the first block, far from the end.
        const auto lastProgress = std::find(names.rbegin(), names.rend(), "progress");
        ASSERT_NE(lastProgress, names.rend());
        // Turns the reverse iterator into a forward index: with five events and the last
        // "progress" at index 2, rend() - lastProgress is 3, and 1 less gives 2.
        EXPECT_LT(events[static_cast<std::size_t>(names.rend() - lastProgress - 1)].value("percent").toInt(),
                  50);
        EXPECT_NE(run.Err().find("127.0.0.1: interrupted\n"), std::string::npos) << run.Err();
        bMetStuckRead = run.Err().find(strLeftBehind) != std::string::npos;
    }
    // Without this the test could pass on five clean stops and never try the case it is for.
    EXPECT_TRUE(bMetStuckRead) << "no try met the sender stuck in its read";
}

INSTANTIATE_TEST_SUITE_P(
    RescueSendFleet, CStuckInterruptTest,
    ::testing::Values(SStuckInterruptRow{.pszName = "Int", .pszSignal = "INT", .nExit = 130},
                      SStuckInterruptRow{.pszName = "Term", .pszSignal = "TERM", .nExit = 143}),
    [](const auto& info) { return std::string(info.param.pszName); });
} // namespace
