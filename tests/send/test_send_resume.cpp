// rescue-send --resume-from: only what the earlier run did not rescue, and
// only the same image.

#include "SendRun.h"

namespace {
TEST(RescueSendResume, SendsOnlyWhatTheEarlierRunDidNotRescueAndOnlyTheSameImage)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    const std::string strOther = dir.MakeFile("other.hvp", SMALL + 1);
    const auto pPeer = StartFleetPeer(3);
    ASSERT_TRUE(pPeer->IsRunning());
    // 127.0.1.5 refuses: nothing listens there.
    const QStringList addresses{"127.0.0.1", "127.0.1.1", "127.0.1.2", "127.0.1.5"};
    const std::string strFirst = dir.File("first.jsonl");
    CSendRun first(PortArgs(pPeer->GetPort()) +
                   QStringList{"--quiet", "--no-reboot", "--json-file", QString::fromStdString(strFirst),
                               QString::fromStdString(strFile)} +
                   addresses);
    ASSERT_EQ(first.Finish(), 4) << first.Err();
    const std::string strRecord = ReadText(strFirst);
    // The same run, cut short before 127.0.1.1's end was written.
    std::string strCut;
    for (const std::string& strLine : SplitLines(strRecord))
        if (strLine.find("\"event\":\"end\"") == std::string::npos ||
            strLine.find("\"127.0.1.1\"") == std::string::npos)
            strCut += strLine + "\n";

    // The same run as an earlier version wrote it, with no image named.
    std::string strNoImage;
    for (const std::string& strLine : SplitLines(strRecord))
        if (strLine.find("\"event\":\"start\"") == std::string::npos)
            strNoImage += strLine + "\n";
    ASSERT_NE(strNoImage, strRecord);

    const std::string strSha = Sha256Hex(strFile);
    const struct
    {
        const char* pszName;
        std::string strRecord;
        QStringList addresses;
        std::string strFile;
        int nExit;
        std::vector<std::string> sent; // the addresses contacted, in order
        std::string strErr;            // a line standard error must hold
    } cases[] = {
        {"the refused address again",
         strRecord,
         addresses,
         strFile,
         4,
         {"127.0.1.5"},
         "rescue-send: resuming '"},
        {"an address without its end counts as not rescued",
         strCut,
         addresses,
         strFile,
         4,
         {"127.0.1.1", "127.0.1.5"},
         " 2 of 4 addresses left, the others rescued"},
        {"none left",
         strRecord,
         {"127.0.1.2", "127.0.0.1"},
         strFile,
         0,
         {},
         "rescue-send: all 2 addresses were rescued in the earlier run ('"},
        {"another image",
         strRecord,
         addresses,
         strOther,
         64,
         {},
         "(sha256 " + strSha + "); expected the same image to resume"},
        {"a record without the image's hash",
         strNoImage,
         addresses,
         strFile,
         64,
         {},
         "' has no image hash (no start event with a sha256)"},
        {"not a record",
         "rescued\n",
         addresses,
         strFile,
         64,
         {},
         "line 1 is not an event of rescue-send's JSON record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strEarlier = dir.File("earlier.jsonl");
        {
            QFile earlier(QString::fromStdString(strEarlier));
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
            earlier.write(QByteArray::fromStdString(c.strRecord));
        }
        CSendRun run(PortArgs(pPeer->GetPort()) +
                     QStringList{"--json", "--no-reboot", "--resume-from", QString::fromStdString(strEarlier),
                                 QString::fromStdString(c.strFile)} +
                     c.addresses);
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
        EXPECT_NE(run.Err().find(c.strErr), std::string::npos) << run.Err();
        std::vector<std::string> sent;
        for (const auto& [strAddress, end] : EndEvents(ParseEvents(run.Out())))
            sent.push_back(strAddress);
        EXPECT_EQ(sent, c.sent);
    }
}
} // namespace
