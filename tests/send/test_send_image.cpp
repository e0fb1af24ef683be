// rescue-send reads one image per run: a change during the run, runs side
// by side, a holder of the file.

#include "SendRun.h"

namespace {
// ---------------------------------------------------------------------------
// One image per run

// What a person or a build does to the image while a run reads it.
using FChangeImage = std::function<void(const std::string& strPath)>;

void AppendTwoBytes(const std::string& strPath)
{
    QFile f(QString::fromStdString(strPath));
    ASSERT_TRUE(f.open(QIODevice::Append));
    ASSERT_EQ(f.write("xx", 2), 2);
}

void RenameANewImageOverIt(const std::string& strPath)
{
    CTempDir::MakeFileAt(strPath + ".new", 3000);
    std::error_code ec;
    std::filesystem::rename(strPath + ".new", strPath, ec);
    ASSERT_FALSE(ec) << ec.message();
}

void OverwriteInPlace(const std::string& strPath)
{
    QFile f(QString::fromStdString(strPath));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write(QByteArray(4096, 'z')), 4096);
}

void TruncateToHalf(const std::string& strPath)
{
    ASSERT_TRUE(QFile::resize(QString::fromStdString(strPath),
                              static_cast<qint64>(QFile(QString::fromStdString(strPath)).size() / 2)));
}

struct SChangeRow
{
    const char* pszName;
    FChangeImage change;
    bool bChanges = true; // the bytes at the name are no longer the run's image
};

// A row of the shared table, its stamp sure to have moved.
FChangeImage Made(const char* pszName)
{
    return [pszName](const std::string& strPath) {
        for (const SImageChange& change : ImageChanges())
            if (std::string_view(change.pszName) == pszName) {
                ASSERT_TRUE(MakeImageChange(change, strPath));
            }
    };
}

void PrintTo(const SChangeRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CImageChangeTest : public ::testing::TestWithParam<SChangeRow>
{
};

TEST_P(CImageChangeTest, AChangeDuringTheRunCostsTheUnfinishedMcusTheirEndAndNoMcuGetsAMix)
{
    const SChangeRow& c = GetParam();
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps writers out of an image that a run reads "
                    "(File.AnOpenImageTellsEveryChangeOrKeepsItOut)";
#endif
    // One at a time: an MCU that takes the image at once and is rescued
    // before the change; one that takes it slowly, under way when the image
    // changes; and one more that takes it at once but only begins after the
    // change. The image is larger than loopback's buffers hold for the slow
    // reader, so its sender has not read it all by then.
    constexpr std::size_t IMAGE = 12u << 20;
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", IMAGE);
    const std::string strStartSha = Sha256Hex(strFile);
    CPeerHost fast(ListenOn({"127.0.2.2"}));
    ASSERT_TRUE(fast.IsRunning());
    CPeerHost slow({"--read-rate", "8000000", "--listen", "127.0.2.1:" + QString::number(fast.GetPort())});
    ASSERT_TRUE(slow.IsRunning());

    CSendRun run(PortArgs(fast.GetPort()) + QStringList{"--json", "--no-reboot", "--parallel", "1",
                                                        QString::fromStdString(strFile), "127.0.0.1",
                                                        "127.0.2.1", "127.0.2.2"});
    ASSERT_TRUE(run.WaitForOutput("\"address\":\"127.0.2.1\",\"attempt\":1,\"bytes\"")) << run.Err();
    c.change(strFile);
    EXPECT_EQ(run.Finish(), c.bChanges ? 7 : 0) << run.Err();

    const auto events = ParseAllEvents(run.Out());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().value("sha256").toString().toStdString(), strStartSha);
    if (!c.bChanges) {
        // The same bytes under a moved stamp: every MCU gets them, and its end.
        ASSERT_TRUE(ServeUntil([&] { return DoneLines(fast).size() == 2 && DoneLines(slow).size() == 1; }));
        for (CPeerHost* pPeer : {&fast, &slow})
            for (const std::string& strDone : DoneLines(*pPeer)) {
                EXPECT_EQ(LineField(strDone, "end"), "yes") << strDone;
                EXPECT_EQ(LineField(strDone, "sha256"), strStartSha) << strDone;
            }
        return;
    }
    const std::string strChanged =
        "The file " + strFile + " changed during the run (image-changed); no end message was sent.";
    EXPECT_NE(
        run.Err().find("127.0.0.1: rescued\n127.0.2.1: " + strChanged + "\n127.0.2.2: " + strChanged + "\n"),
        std::string::npos)
        << run.Err();
    // Every end message went with the start's bytes, as the MCU hashed them.
    ASSERT_TRUE(ServeUntil([&] { return DoneLines(fast).size() == 2 && DoneLines(slow).size() == 1; }));
    EXPECT_EQ(LineField(DoneLines(fast)[0], "end"), "yes");
    EXPECT_EQ(LineField(DoneLines(fast)[0], "sha256"), strStartSha);
    EXPECT_EQ(LineField(DoneLines(fast)[1], "end"), "no") << DoneLines(fast)[1];
    EXPECT_EQ(LineField(DoneLines(slow)[0], "end"), "no") << DoneLines(slow)[0];
}

INSTANTIATE_TEST_SUITE_P(
    RescueSendImage, CImageChangeTest,
    ::testing::Values(
        SChangeRow{.pszName = "AppendedTo", .change = AppendTwoBytes},
        SChangeRow{.pszName = "RenamedOver", .change = RenameANewImageOverIt},
        SChangeRow{.pszName = "OverwrittenInPlace", .change = OverwriteInPlace},
        SChangeRow{.pszName = "Truncated", .change = TruncateToHalf},
        SChangeRow{.pszName = "ChmodToItsOwnMode", .change = Made("ChmodToItsOwnMode"), .bChanges = false},
        SChangeRow{.pszName = "AccessTimeTouched", .change = Made("AccessTimeTouched"), .bChanges = false}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(RescueSendImage, RunsSideBySideReadOneImageAndAllSucceed)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 1u << 20);
    // The verdicts wait long enough that every run has its image open while
    // the others read theirs.
    CPeerHost peer(QStringList{"--verdict-delay", "300"} + ListenOn({"127.0.3.1", "127.0.3.2"}));
    ASSERT_TRUE(peer.IsRunning());
    std::vector<std::unique_ptr<CSendRun>> runs;
    for (const char* pszAddress : {"127.0.0.1", "127.0.3.1", "127.0.3.2"})
        runs.push_back(std::make_unique<CSendRun>(
            PortArgs(peer.GetPort()) +
            QStringList{"--json", "--no-reboot", QString::fromStdString(strFile), pszAddress}));
    for (auto& pRun : runs)
        ASSERT_TRUE(pRun->WaitForOutput("\"granted\"")) << pRun->Err();
    for (auto& pRun : runs) {
        EXPECT_EQ(pRun->Finish(), 0) << pRun->Err();
        EXPECT_EQ(pRun->Out().find("\"result\"") < pRun->Out().size(), true);
    }
    ASSERT_TRUE(ServeUntil([&] { return DoneLines(peer).size() == 3; }));
    for (const std::string& strLine : DoneLines(peer)) {
        EXPECT_EQ(LineField(strLine, "sha256"), Sha256Hex(strFile)) << strLine;
        EXPECT_EQ(LineField(strLine, "end"), "yes") << strLine;
    }
}

// What rescue-send says of a holder: on Linux its name and pid from the
// kernel's table of locks; Windows cannot tell.
std::string HolderOfThisProcess()
{
#ifdef _WIN32
    return "";
#else
    QFile comm("/proc/self/comm");
    if (!comm.open(QIODevice::ReadOnly))
        return "";
    return ": held by " + comm.readAll().trimmed().toStdString() + " (pid " +
           std::to_string(QCoreApplication::applicationPid()) + ")";
#endif
}

struct SHolderRow
{
    const char* pszName;
    QStringList args;
    bool bRelease; // the holder lets go once the run says it waits
    int nExit;
};

void PrintTo(const SHolderRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CHolderTest : public ::testing::TestWithParam<SHolderRow>
{
};

TEST_P(CHolderTest, AHolderIsNamedAndWaitedForWithWaitLock)
{
    const SHolderRow& c = GetParam();
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::string strHeld = "127.0.0.1: Cannot open the file " + strFile + " (" +
                                GetSystemErrorClause(ERROR_SHARING_VIOLATION) + ")" + HolderOfThisProcess() +
                                "\n";
    const std::string strWaiting = "rescue-send: " + strFile + " is in use";
    // As the dialog holds it while it sends.
    CFile holder;
    ASSERT_TRUE(holder.OpenReadExclusive(strFile));
    CSendRun run(PortArgs(peer.GetPort()) + c.args +
                 QStringList{QString::fromStdString(strFile), "127.0.0.1"});
    if (!c.args.isEmpty()) {
        ASSERT_TRUE(run.WaitForError(strWaiting)) << run.Err();
    }
    if (c.bRelease)
        holder.Close();
    EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
    if (c.nExit == 0) {
        EXPECT_EQ(run.Out(), "127.0.0.1: rescued\n");
    } else {
        EXPECT_EQ(run.Out(), strHeld);
    }
    EXPECT_EQ(run.Err().find(strWaiting) != std::string::npos, !c.args.isEmpty()) << run.Err();
}

INSTANTIATE_TEST_SUITE_P(
    RescueSendImage, CHolderTest,
    ::testing::Values(SHolderRow{.pszName = "NoWait", .args = {}, .bRelease = false, .nExit = 6},
                      SHolderRow{.pszName = "AWaitTheHolderOutlasts",
                                 .args = {"--wait-lock", "0.2"},
                                 .bRelease = false,
                                 .nExit = 6},
                      SHolderRow{.pszName = "AWaitTheHolderEnds",
                                 .args = {"--wait-lock", "0.9"},
                                 .bRelease = true,
                                 .nExit = 0}),
    [](const auto& info) { return std::string(info.param.pszName); });
} // namespace
