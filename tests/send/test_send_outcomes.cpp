// rescue-send against every way an MCU can answer: the exit status, the
// summary and the JSON record of each, and what the MCU received.

#include "SendRun.h"

namespace {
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
    QStringList peerArgs = {};
    QStringList sendArgs = {};
    std::size_t nFileSize;
    int nExit;
    std::string strSummary;          // the summary line after "127.0.0.1: " starts so
    const char* pszReboot = nullptr; // the peer's reboot= when checked
    EMcu mcu = EMcu::Peer;
    EPacketFile file = EPacketFile::Present;
};

void PrintTo(const SOutcomeCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class CRescueSendOutcomeTest : public ::testing::TestWithParam<SOutcomeCase>
{
};

TEST_P(CRescueSendOutcomeTest, ExitStatusAndSummaryForEachWayTheMcuAnswers)
{
    const SOutcomeCase& c = GetParam();
    CTempDir dir;
    const std::string strFile =
        c.file == EPacketFile::Missing ? dir.File("missing.hvp") : dir.MakeFile("system.hvp", c.nFileSize);
    CFile lockedElsewhere;
    if (c.file == EPacketFile::LockedElsewhere) {
        ASSERT_TRUE(lockedElsewhere.OpenReadExclusive(strFile));
    }

    CPeerHost peer(c.peerArgs);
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
    EXPECT_TRUE(
        summary[1].ends_with(std::string(": 1 ") + c.pszReason + "; exit status " + std::to_string(c.nExit)))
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

INSTANTIATE_TEST_SUITE_P(
    RescueSend, CRescueSendOutcomeTest,
    ::testing::Values(SOutcomeCase{.pszName = "RebootAskedFor",
                                   .pszReason = "rescued",
                                   .sendArgs = {"--reboot"},
                                   .nFileSize = SMALL,
                                   .nExit = 0,
                                   .strSummary = "rescued",
                                   .pszReboot = "yes"},
                      SOutcomeCase{.pszName = "RebootRefused",
                                   .pszReason = "rescued",
                                   .sendArgs = {"--no-reboot"},
                                   .nFileSize = SMALL,
                                   .nExit = 0,
                                   .strSummary = "rescued",
                                   .pszReboot = "no"},
                      SOutcomeCase{.pszName = "NoTerminalToAskNoReboot",
                                   .pszReason = "rescued",
                                   .nFileSize = SMALL,
                                   .nExit = 0,
                                   .strSummary = "rescued",
                                   .pszReboot = "no"},
                      SOutcomeCase{.pszName = "EmptyFileAllowed",
                                   .pszReason = "rescued",
                                   .sendArgs = {"--allow-empty"},
                                   .nFileSize = 0,
                                   .nExit = 0,
                                   .strSummary = "rescued",
                                   .pszReboot = "no"},
                      SOutcomeCase{.pszName = "EmptyFile",
                                   .pszReason = "file-open-failed",
                                   .nFileSize = 0,
                                   .nExit = 6,
                                   .strSummary = "The file "},
                      SOutcomeCase{.pszName = "WholeSlicesOnly",
                                   .pszReason = "rescued",
                                   .nFileSize = 10 * 1024,
                                   .nExit = 0,
                                   .strSummary = "rescued"},
                      SOutcomeCase{.pszName = "RepliesDripped",
                                   .pszReason = "rescued",
                                   .peerArgs = {"--drip"},
                                   .nFileSize = SMALL,
                                   .nExit = 0,
                                   .strSummary = "rescued"},
                      SOutcomeCase{.pszName = "RepliesJoined",
                                   .pszReason = "rescued",
                                   .peerArgs = {"--join"},
                                   .nFileSize = SMALL,
                                   .nExit = 0,
                                   .strSummary = "rescued"},
                      SOutcomeCase{.pszName = "GrantOf255First",
                                   .pszReason = "rescued",
                                   .peerArgs = {"--grant-255-first"},
                                   .nFileSize = SMALL,
                                   .nExit = 0,
                                   .strSummary = "rescued"},
                      SOutcomeCase{.pszName = "SecondGrant",
                                   .pszReason = "rescued",
                                   .peerArgs = {"--second-grant", "9"},
                                   .nFileSize = SMALL,
                                   .nExit = 0,
                                   .strSummary = "rescued"},
                      SOutcomeCase{.pszName = "InvalidChannel",
                                   .pszReason = "invalid-channel",
                                   .peerArgs = {"--status", "1"},
                                   .nFileSize = SMALL,
                                   .nExit = 1,
                                   .strSummary = "Invalid channel number!"},
                      SOutcomeCase{.pszName = "InvalidPacketFile",
                                   .pszReason = "invalid-file",
                                   .peerArgs = {"--status", "2"},
                                   .nFileSize = SMALL,
                                   .nExit = 2,
                                   .strSummary = "The packet file is invalid!"},
                      SOutcomeCase{.pszName = "AnotherStatus",
                                   .pszReason = "other-status",
                                   .peerArgs = {"--status", "7"},
                                   .nFileSize = SMALL,
                                   .nExit = 3,
                                   .strSummary = "The MCU answered with result status 7."},
                      SOutcomeCase{.pszName = "Refused",
                                   .pszReason = "connect-failed",
                                   .nFileSize = SMALL,
                                   .nExit = 4,
                                   .strSummary = "Connection refused",
                                   .mcu = EMcu::ClosedPort},
                      SOutcomeCase{.pszName = "ClosedMidTransfer",
                                   .pszReason = "connection-lost",
                                   .peerArgs = {"--close-after", "2000"},
                                   .nFileSize = SMALL,
                                   .nExit = 4,
                                   .strSummary = CLOSED_EARLY},
                      SOutcomeCase{.pszName = "ResetMidTransfer",
                                   .pszReason = "connection-lost",
                                   .peerArgs = {"--reset-after", "2000"},
                                   .nFileSize = SMALL,
                                   .nExit = 4,
                                   .strSummary = CLOSED_EARLY},
                      SOutcomeCase{.pszName = "HalfClosedInsteadOfAVerdict",
                                   .pszReason = "connection-lost",
                                   .peerArgs = {"--half-close"},
                                   .nFileSize = SMALL,
                                   .nExit = 4,
                                   .strSummary = CLOSED_EARLY},
                      SOutcomeCase{.pszName = "NoGrant",
                                   .pszReason = "grant-timeout",
                                   .peerArgs = {"--no-grant"},
                                   .sendArgs = {"--grant-timeout", "0.5"},
                                   .nFileSize = SMALL,
                                   .nExit = 5,
                                   .strSummary = "Timed out after 0.5 s waiting for a channel grant."},
                      SOutcomeCase{.pszName = "StopsReading",
                                   .pszReason = "idle-timeout",
                                   .peerArgs = {"--stop-reading-after", "65536"},
                                   .sendArgs = {"--idle-timeout", "0.5"},
                                   .nFileSize = LARGER_THAN_BUFFERS,
                                   .nExit = 5,
                                   .strSummary = "The MCU accepted no data for 0.5 s."},
                      SOutcomeCase{.pszName = "VerdictForAnotherChannel",
                                   .pszReason = "verdict-timeout",
                                   .peerArgs = {"--result-channel", "9"},
                                   .sendArgs = {"--verdict-timeout", "0.5"},
                                   .nFileSize = SMALL,
                                   .nExit = 5,
                                   .strSummary = "Timed out after 0.5 s waiting for the MCU's verdict."},
                      SOutcomeCase{.pszName = "MissingFile",
                                   .pszReason = "file-open-failed",
                                   .nFileSize = SMALL,
                                   .nExit = 6,
                                   .strSummary = "Cannot open the file ",
                                   .file = EPacketFile::Missing},
                      SOutcomeCase{.pszName = "FileHeldByAnotherProgram",
                                   .pszReason = "file-open-failed",
                                   .nFileSize = SMALL,
                                   .nExit = 6,
                                   .strSummary = "Cannot open the file ",
                                   .file = EPacketFile::LockedElsewhere}),
    [](const auto& info) { return std::string(info.param.pszName); });
} // namespace
