// rescue-send --resume-from: only what the earlier run did not rescue, and
// only the same image.

#include "SendRun.h"

namespace {
// Which record of the earlier run a row resumes from.
enum class EEarlier
{
    Whole,
    CutBeforeAnEnd, // cut short before 127.0.1.1's end was written
    NoImage,        // as an earlier version wrote it, with no image named
    NotARecord,
};

struct SResumeRow
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* pszName;
    EEarlier eEarlier;
    QStringList addresses; // empty: the earlier run's
    // Sends other.hvp, one byte longer than the image the record names, so its SHA-256 differs.
    bool bOtherImage;
    int nExit;
    std::vector<std::string> sent; // the addresses contacted, in order
    std::string strErr;            // a line standard error must hold; "{sha}": the image's
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the row's namespace;
// without it a failure prints the row's raw bytes.
void PrintTo(const SResumeRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CResumeTest : public ::testing::TestWithParam<SResumeRow>
{
};

TEST_P(CResumeTest, SendsOnlyWhatTheEarlierRunDidNotRescueAndOnlyTheSameImage)
{
    const SResumeRow& c = GetParam();
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    const std::string strOther = dir.MakeFile("other.hvp", SMALL + 1);
    const auto pPeer = StartFleetPeer(3);
    ASSERT_TRUE(pPeer->IsRunning());
    // 127.0.1.5 refuses: nothing listens there.
    const QStringList addresses{"127.0.0.1", "127.0.1.1", "127.0.1.2", "127.0.1.5"};
    // A real run writes the record, so the rows follow the format the tool itself produces rather
    // than a copy kept here.
    const std::string strFirst = dir.File("first.jsonl");
    CSendRun first(PortArgs(pPeer->GetPort()) +
                   QStringList{"--quiet", "--no-reboot", "--json-file", QString::fromStdString(strFirst),
                               QString::fromStdString(strFile)} +
                   addresses);
    // The refused address makes this run fail with 4. Another status would mean the record lacks
    // the mix of rescued and failed addresses the rows count on.
    ASSERT_EQ(first.Finish(), 4) << first.Err();
    const std::string strRecord = ReadText(strFirst);
    std::string strEarlierText;
    switch (c.eEarlier) {
    case EEarlier::Whole:
        strEarlierText = strRecord;
        break;
    case EEarlier::CutBeforeAnEnd:
        for (const std::string& strLine : SplitLines(strRecord))
            if (strLine.find("\"event\":\"end\"") == std::string::npos ||
                strLine.find("\"127.0.1.1\"") == std::string::npos)
                strEarlierText += strLine + "\n";
        break;
    case EEarlier::NoImage:
        for (const std::string& strLine : SplitLines(strRecord))
            if (strLine.find("\"event\":\"start\"") == std::string::npos)
                strEarlierText += strLine + "\n";
        // Fails if the filter matched nothing, say because the JSON's spacing changed; the record
        // would then still name its image.
        ASSERT_NE(strEarlierText, strRecord);
        break;
    case EEarlier::NotARecord:
        strEarlierText = "rescued\n";
        break;
    }
    std::string strErr = c.strErr;
    // The hash depends on the file made above, so it is filled in here; 5 is the length of
    // "{sha}". The first run's image is the one hashed, in the AnotherImage row too.
    if (const auto nAt = strErr.find("{sha}"); nAt != std::string::npos)
        strErr.replace(nAt, 5, Sha256Hex(strFile));

    const std::string strEarlier = dir.File("earlier.jsonl");
    {
        // The block's end closes the file, which flushes the text before the tool reads it.
        QFile earlier(QString::fromStdString(strEarlier));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write(QByteArray::fromStdString(strEarlierText));
    }
    CSendRun run(PortArgs(pPeer->GetPort()) +
                 QStringList{"--json", "--no-reboot", "--resume-from", QString::fromStdString(strEarlier),
                             QString::fromStdString(c.bOtherImage ? strOther : strFile)} +
                 (c.addresses.isEmpty() ? addresses : c.addresses));
    EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
    EXPECT_NE(run.Err().find(strErr), std::string::npos) << run.Err();
    std::vector<std::string> sent;
    // An end event marks an address as contacted. Skipped addresses have none, and a run turned
    // down with 64 has none at all, so the list stays empty.
    for (const auto& [strAddress, end] : EndEvents(ParseEvents(run.Out())))
        sent.push_back(strAddress);
    EXPECT_EQ(sent, c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    RescueSendResume, CResumeTest,
    ::testing::Values(SResumeRow{.pszName = "TheRefusedAddressAgain",
                                 .eEarlier = EEarlier::Whole,
                                 .addresses = {},
                                 .bOtherImage = false,
                                 .nExit = 4,
                                 .sent = {"127.0.1.5"},
                                 .strErr = "rescue-send: resuming '"},
                      SResumeRow{.pszName = "AnAddressWithoutItsEndCountsAsNotRescued",
                                 .eEarlier = EEarlier::CutBeforeAnEnd,
                                 .addresses = {},
                                 .bOtherImage = false,
                                 .nExit = 4,
                                 .sent = {"127.0.1.1", "127.0.1.5"},
                                 .strErr = " 2 of 4 addresses left, the others rescued"},
                      SResumeRow{.pszName = "NoneLeft",
                                 .eEarlier = EEarlier::Whole,
                                 .addresses = {"127.0.1.2", "127.0.0.1"},
                                 .bOtherImage = false,
                                 .nExit = 0,
                                 .sent = {},
                                 .strErr = "rescue-send: all 2 addresses were rescued in the earlier run ('"},
                      SResumeRow{.pszName = "AnotherImage",
                                 .eEarlier = EEarlier::Whole,
                                 .addresses = {},
                                 .bOtherImage = true,
                                 .nExit = 64,
                                 .sent = {},
                                 .strErr = "(sha256 {sha}); expected the same image to resume"},
                      SResumeRow{.pszName = "ARecordWithoutTheImagesHash",
                                 .eEarlier = EEarlier::NoImage,
                                 .addresses = {},
                                 .bOtherImage = false,
                                 .nExit = 64,
                                 .sent = {},
                                 .strErr = "' has no image hash (no start event with a sha256)"},
                      SResumeRow{.pszName = "NotARecord",
                                 .eEarlier = EEarlier::NotARecord,
                                 .addresses = {},
                                 .bOtherImage = false,
                                 .nExit = 64,
                                 .sent = {},
                                 .strErr = "line 1 is not an event of rescue-send's JSON record"}),
    [](const auto& info) { return std::string(info.param.pszName); });
} // namespace
