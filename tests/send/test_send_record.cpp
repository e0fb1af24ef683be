// rescue-send's record when a run is cut short: a hang-up, a closed pipe,
// the deadline.

#include "SendRun.h"

namespace {
// ---------------------------------------------------------------------------
// The record after a run is cut short

struct SCutShortRow
{
    // Also ends up in the test's name and in the record's file name, so it must be unique among
    // the rows and hold only letters and digits.
    const char* pszName;
    const char* pszSignal; // sent once the first grant is out; null: none
    const char* pszPipeTo; // what reads standard output; null: the test
    QStringList args;
    // 128 plus the signal's number, as a shell reports it: 128 + 1 = 129 for HUP, 128 + 15 = 143
    // for TERM, 128 + 13 = 141 for PIPE.
    int nExit;
    const char* pszCut; // the final text of a transfer cut in the middle
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the row type's
// namespace; without it a failing row is printed as raw bytes.
void PrintTo(const SCutShortRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CCutShortTest : public ::testing::TestWithParam<SCutShortRow>
{
};

TEST_P(CCutShortTest, AHangUpOrAClosedPipeMidRunLeavesAFinalEventForEveryAddressAndTheSummary)
{
    const SCutShortRow& c = GetParam();
#ifdef _WIN32
    // GTEST_SKIP returns from the test body: on Windows what follows is compiled but does not run.
    GTEST_SKIP() << "Windows has neither signals to send from a test nor SIGPIPE; a closed console is "
                    "SIGTERM (docs/windows.md)";
#endif
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    // Verdicts that take a while hold two transfers open while four wait.
    const auto pPeer = StartFleetPeer(6, {"--verdict-delay", "800"});
    ASSERT_TRUE(pPeer->IsRunning());
    const std::string strRecord = dir.File(std::string("record of ") + c.pszName + ".jsonl");
    SSendSetup setup;
    // The guard is needed because assigning a null pointer to a std::string is undefined
    // behaviour.
    if (c.pszPipeTo)
        setup.strPipeTo = c.pszPipeTo;
    CSendRun run(PortArgs(pPeer->GetPort()) + c.args +
                     QStringList{"--no-reboot", "--parallel", "2", "--json-file",
                                 QString::fromStdString(strRecord), QString::fromStdString(strFile)} +
                     AsArgs(FleetAddresses(6)),
                 setup);
    if (c.pszSignal) {
        // Waiting for the grant in the record, not for a fixed time, puts the signal inside a
        // transfer; the 800 ms before the verdict leave room for it to arrive.
        ASSERT_TRUE(ServeUntil([&] { return ReadText(strRecord).find("\"granted\"") != std::string::npos; }));
        // An exit status of 0 from kill means the process was still there to be signalled.
        ASSERT_EQ(QProcess::execute("kill", {QString("-") + c.pszSignal, QString::number(run.GetPid())}), 0);
    }
    EXPECT_EQ(run.Finish(), c.nExit) << run.Err();

    // Taken from the file because standard output does not serve every row: the hang-up row runs
    // without --json, and head keeps only one line.
    const std::string strJson = ReadText(strRecord);
    const auto ends = EndEvents(ParseEvents(strJson));
    ASSERT_EQ(ends.size(), 6u) << strJson;
    // Counts the end events by reason. Looking up a reason that never occurred gives 0, which the
    // comparisons below rely on.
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
            // A transfer may still finish before the cut, so a rescue is accepted; any fourth
            // reason fails here.
            EXPECT_EQ(strReason, "rescued") << strAddress;
        }
    }
    // Two transfers run at a time. Should both finish before the cut, two more may begin, which
    // leaves 6 - 4 = 2 as the least that never started.
    EXPECT_GE(reasons["not-started"], 2) << "at most four began";
    const QJsonObject summary = SummaryEvent(strJson);
    ASSERT_FALSE(summary.isEmpty()) << strJson;
    EXPECT_EQ(summary.value("exit").toInt(), c.nExit);
    EXPECT_EQ(summary.value("addresses").toInt(), 6);
    int nCounted = 0;
    // Comparing key by key would not notice a reason the summary leaves out; the total does. With
    // 4 not started and 2 interrupted, a summary listing only the first would match its key but
    // add up to 4, not 6.
    for (const QString& strKey : summary.value("reasons").toObject().keys()) {
        const int nCount = summary.value("reasons").toObject().value(strKey).toInt();
        EXPECT_EQ(nCount, reasons[strKey.toStdString()]) << strKey.toStdString();
        nCounted += nCount;
    }
    EXPECT_EQ(nCounted, 6);
    EXPECT_NE(run.Err().find("; exit status " + std::to_string(c.nExit) + "\n"), std::string::npos)
        << run.Err();
}

// The third row sends no signal: head exits after one line, and a later event written by --json
// meets the closed pipe.
INSTANTIATE_TEST_SUITE_P(RescueSendRecord, CCutShortTest,
                         ::testing::Values(SCutShortRow{.pszName = "HangUp",
                                                        .pszSignal = "HUP",
                                                        .pszPipeTo = nullptr,
                                                        .args = {},
                                                        .nExit = 129,
                                                        .pszCut = "interrupted (hung up)"},
                                           SCutShortRow{.pszName = "Terminated",
                                                        .pszSignal = "TERM",
                                                        .pszPipeTo = nullptr,
                                                        .args = {"--json"},
                                                        .nExit = 143,
                                                        .pszCut = "interrupted"},
                                           SCutShortRow{.pszName = "AReaderThatGoesAway",
                                                        .pszSignal = nullptr,
                                                        .pszPipeTo = "head -n 1",
                                                        .args = {"--json"},
                                                        .nExit = 141,
                                                        .pszCut = "interrupted (standard output closed)"}),
                         [](const auto& info) { return std::string(info.param.pszName); });

struct SDeadlineRow
{
    const char* pszName;
    QStringList peerArgs;
    QStringList sendArgs;
    int nExit;
    // Needs one entry for each of the three addresses, since the test indexes it without a bounds
    // check.
    std::vector<std::string> messages; // each address's summary text, in order
};

void PrintTo(const SDeadlineRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CDeadlineTest : public ::testing::TestWithParam<SDeadlineRow>
{
};

TEST_P(CDeadlineTest, TheDeadlineEndsWhatRunsAndWhatWaitsWithItsOwnReason)
{
    const SDeadlineRow& c = GetParam();
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    const auto pPeer = StartFleetPeer(3, c.peerArgs);
    ASSERT_TRUE(pPeer->IsRunning());
    // No record file here: the events come from standard output through --json.
    CSendRun run(PortArgs(pPeer->GetPort()) + c.sendArgs +
                 QStringList{"--json", "--no-reboot", QString::fromStdString(strFile)} +
                 AsArgs(FleetAddresses(3)));
    EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
    const auto ends = EndEvents(ParseEvents(run.Out()));
    ASSERT_EQ(ends.size(), 3u);
    const auto addresses = FleetAddresses(3);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const QJsonObject& end = ends.at(addresses[i]);
        // One reason is expected for all three addresses, picked by the exit status, so a row with
        // mixed outcomes would not fit this check.
        EXPECT_EQ(end.value("reason").toString(), c.nExit == 0 ? "rescued" : "deadline");
        EXPECT_EQ(end.value("exit").toInt(), c.nExit);
        EXPECT_EQ(end.value("message").toString().toStdString(), c.messages[i]);
    }
    EXPECT_EQ(SummaryEvent(run.Out()).value("exit").toInt(), c.nExit);
}

// In the first row the peer withholds its grant and --parallel 1 gives the first address the only
// slot, so the deadline cuts that one and the other two never begin. This counts on addresses
// starting in the order given. The second row's 30 s leave time for all three.
INSTANTIATE_TEST_SUITE_P(
    RescueSendRecord, CDeadlineTest,
    ::testing::Values(SDeadlineRow{.pszName = "CutsAGrantWaitTheOthersNeverStart",
                                   .peerArgs = {"--no-grant"},
                                   .sendArgs = {"--deadline", "0.4", "--parallel", "1", "--grant-timeout",
                                                "0"},
                                   .nExit = 5,
                                   .messages = {"Stopped by the deadline of 0.4 s.",
                                                "not started before the deadline of 0.4 s",
                                                "not started before the deadline of 0.4 s"}},
                      SDeadlineRow{.pszName = "NotReached",
                                   .peerArgs = {},
                                   .sendArgs = {"--deadline", "30"},
                                   .nExit = 0,
                                   .messages = {"rescued", "rescued", "rescued"}}),
    [](const auto& info) { return std::string(info.param.pszName); });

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
    // What was found before the hang-up still reaches standard output, and nothing else does.
    EXPECT_EQ(run.Out(), "127.84.0.2\n");
    const QJsonObject summary = SummaryEvent(ReadText(strRecord));
    EXPECT_EQ(summary.value("exit").toInt(), 129);
    EXPECT_EQ(summary.value("answered").toInt(), 1);
    EXPECT_GE(summary.value("not_searched").toInt(), 4);
    EXPECT_NE(run.Err().find(" not searched"), std::string::npos) << run.Err();
}
} // namespace
