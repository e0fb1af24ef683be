// rescue-send --scan against simulated MCUs, a silent host and refusing
// addresses, all on loopback.

#include "SendRun.h"

namespace {
// ---------------------------------------------------------------------------
// --scan: what listens on the rescue port, on loopback addresses only

const std::string SCAN_NOTE = " (an answer means something listens there, not that it is an MCU)";

struct SScanRow
{
    const char* pszName;
    QStringList args;
    int nExit;
    std::vector<std::string> answered;
    std::string strSummary; // the last line on standard error, "{port}" the port; "" for none at all
};

void PrintTo(const SScanRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CScanTest : public ::testing::TestWithParam<SScanRow>
{
};

TEST_P(CScanTest, PrintsEachAddressThatAnswersAndExitsByWhetherAnyDid)
{
    const SScanRow& c = GetParam();
    SScanHosts hosts({"127.82.0.2", "127.82.0.5"}, "127.82.0.4");
    ASSERT_TRUE(hosts.IsReady());
    std::string strSummary = c.strSummary;
    if (const auto nAt = strSummary.find("{port}"); nAt != std::string::npos)
        strSummary.replace(nAt, 6, std::to_string(hosts.peer.GetPort()));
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
    if (strSummary.empty()) {
        EXPECT_EQ(run.Err(), "");
    } else {
        ASSERT_EQ(errLines.size(), 2u) << run.Err();
        EXPECT_TRUE(StartsWith(errLines[0], "rescue-send: searching ")) << errLines[0];
        EXPECT_EQ(errLines[1], strSummary);
    }
    // Every probe closed its connection before sending a byte.
    ASSERT_TRUE(ServeUntil([&] { return DoneLines(hosts.peer).size() == c.answered.size(); }));
    for (const std::string& strLine : DoneLines(hosts.peer)) {
        EXPECT_EQ(LineField(strLine, "name"), "") << strLine;
        EXPECT_EQ(LineField(strLine, "bytes"), "0") << strLine;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RescueSendScan, CScanTest,
    ::testing::Values(
        SScanRow{.pszName = "TwoOfSixAnswer",
                 .args = {"127.82.0.1-6"},
                 .nExit = 0,
                 .answered = {"127.82.0.2", "127.82.0.5"},
                 .strSummary = "rescue-send: 2 of 6 addresses answered on port {port}; 3 refused or "
                               "unreachable, 1 silent for 0.3 s" +
                               SCAN_NOTE},
        SScanRow{.pszName = "RangesTogetherEachAddressOnce",
                 .args = {"127.82.0.5", "127.82.0.4/31", "127.82.0.1-3"},
                 .nExit = 0,
                 .answered = {"127.82.0.2", "127.82.0.5"},
                 .strSummary = "rescue-send: 2 of 5 addresses answered on port {port}; 2 refused or "
                               "unreachable, 1 silent for 0.3 s" +
                               SCAN_NOTE},
        SScanRow{.pszName = "NoneAnswers",
                 .args = {"127.82.1.1-4"},
                 .nExit = 4,
                 .answered = {},
                 .strSummary = "rescue-send: 0 of 4 addresses answered on port {port}; 4 refused or "
                               "unreachable, 0 silent for 0.3 s"},
        SScanRow{.pszName = "AShorterWaitQuiet",
                 .args = {"--quiet", "--connect-timeout", "0.1", "127.82.0.1-6"},
                 .nExit = 0,
                 .answered = {"127.82.0.2", "127.82.0.5"},
                 .strSummary = ""},
        SScanRow{.pszName = "Json",
                 .args = {"--json", "--parallel", "2", "127.82.0.1-6"},
                 .nExit = 0,
                 .answered = {"127.82.0.2", "127.82.0.5"},
                 .strSummary = "rescue-send: 2 of 6 addresses answered on port {port}; 3 refused or "
                               "unreachable, 1 silent for 0.3 s" +
                               SCAN_NOTE}),
    [](const auto& info) { return std::string(info.param.pszName); });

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
} // namespace
