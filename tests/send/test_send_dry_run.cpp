// rescue-send --dry-run: the checks of a run, and no MCU contacted.

#include "SendRun.h"

namespace {
TEST(RescueSendDryRun, ChecksWhatARunWouldAndContactsNothing)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 3000);
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const struct
    {
        const char* pszName;
        std::string strFile;
        std::string strLimits;
        int nExit;
        std::string strOut; // the start of standard output
        std::string strErr; // the start of standard error
    } cases[] = {
        {"a fleet that fits", strFile, "", 0, "rescue-send: dry run: 20 addresses, at most 20 at once (", ""},
        {"a missing file", dir.File("missing.hvp"), "", 6, "", "rescue-send: Cannot open the file "},
        {"beyond the open-file limit", strFile, "ulimit -n 30", 64, "",
         "rescue-send: 20 transfers at once need "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
#ifdef _WIN32
        if (!c.strLimits.empty())
            continue; // Windows sets no open-file limit to run into
#endif
        CSendRun run(PortArgs(peer.GetPort()) + QStringList{"--dry-run", "--no-reboot",
                                                            QString::fromStdString(c.strFile), "127.0.0.1",
                                                            "127.0.1.1-19"},
                     {"", c.strLimits});
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
        EXPECT_TRUE(StartsWith(run.Out(), c.strOut)) << run.Out();
        EXPECT_TRUE(StartsWith(run.Err(), c.strErr)) << run.Err();
        if (c.nExit == 0) {
            EXPECT_NE(
                run.Out().find(": 3000 bytes, sha256 " + Sha256Hex(strFile) + "; nothing was contacted\n"),
                std::string::npos)
                << run.Out();
        }
    }
    // A connection the peer accepted would have left its done line by now.
    CSendRun probe(PortArgs(peer.GetPort()) +
                   QStringList{"--quiet", "--no-reboot", QString::fromStdString(strFile), "127.0.0.1"});
    ASSERT_EQ(probe.Finish(), 0);
    ASSERT_TRUE(peer.WaitForLine("done "));
    EXPECT_EQ(peer.LinesWith("done ").size(), 1u) << "only the last run reached the MCU";
}
} // namespace
