// A packet file changed while it is being sent: the end message goes only
// with one whole image, as the MCU's own digest shows, and a stamp that moved
// over the same bytes costs one hash, not the transfer.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "kit/File.h"
#include "kit/KitTypes.h"
#include "support/ClientHarness.h"
#include "support/ImageChanges.h"
#include "transfer/ImageRecheck.h"

namespace {
class CDialogImageChangeTest : public ::testing::TestWithParam<SImageChange>
{
};

// The socket as the dialog drives it: its own open of the file, the hash of
// what it sent. The change comes while the sender waits for its first
// progress to be shown, so part of the file has gone and the rest has not.
TEST_P(CDialogImageChangeTest, TheEndGoesOnlyWithTheImageThatWasSent)
{
    const SImageChange& c = GetParam();
#ifdef _WIN32
    if (c.bWrites)
        GTEST_SKIP() << "Windows keeps writers out of a file the dialog sends "
                        "(File.AnOpenImageTellsEveryChangeOrKeepsItOut)";
#endif
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 4u << 20);
    const std::string strSha = Sha256Hex(strFile);
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    CClientRun run;
    bool bChanged = false, bMoved = false;
    run.owner.m_onProgress = [&] {
        if (!std::exchange(bChanged, true))
            bMoved = MakeImageChange(c, strFile);
    };
    run.boxes.Script({IDNO}); // a success's reboot question
    run.Start(strFile, peer.GetPort(), "127.0.0.1", true);
    ASSERT_TRUE(run.WaitClosed());
    ASSERT_TRUE(bMoved);
    ASSERT_TRUE(peer.WaitForLine("done "));
    const std::string strDone = peer.FindLine("done ");
    const STransferOutcome& outcome = run.pSocket->GetOutcome();
    if (!c.bChanges) {
        EXPECT_EQ(outcome.eKind, ETransferOutcome::Rescued) << outcome.strText;
        EXPECT_EQ(LineField(strDone, "end"), "yes") << strDone;
        EXPECT_EQ(LineField(strDone, "sha256"), strSha) << strDone;
        return;
    }
    EXPECT_EQ(LineField(strDone, "end"), "no") << strDone;
    EXPECT_FALSE(run.pSocket->GetProgress().bEndSent);
    if (std::strcmp(c.pszName, "Truncated") == 0) {
        // Cut off before the sender reached its end: a short read says so first.
        EXPECT_EQ(outcome.eKind, ETransferOutcome::FileReadFailed);
        return;
    }
    EXPECT_EQ(outcome.eKind, ETransferOutcome::ImageChanged);
    EXPECT_EQ(outcome.strText, "The packet file changed while it was being sent.");
    EXPECT_EQ(run.boxes.Texts(),
              std::vector<std::string>{"The packet file changed while it was being sent."});
    // What went out is still on record, hashed as it went: all of it (the
    // dialog reads its file to the end, what was appended included).
    const auto sent = run.pSocket->GetSentDigest();
    ASSERT_TRUE(sent.has_value());
    EXPECT_GE(sent->nBytes, 4u << 20);
}

INSTANTIATE_TEST_SUITE_P(Sender, CDialogImageChangeTest, ::testing::ValuesIn(ImageChanges()),
                         [](const auto& info) { return std::string(info.param.pszName); });

class CImageRecheckTest : public ::testing::TestWithParam<SImageChange>
{
};

// A run's transfers that find the same moved stamp share one hash of the
// image, and agree on what it found.
TEST_P(CImageRecheckTest, TransfersThatSeeTheSameNewStampShareOneHash)
{
    const SImageChange& c = GetParam();
#ifdef _WIN32
    if (c.bWrites)
        GTEST_SKIP() << "Windows keeps writers out of an image that a run reads "
                        "(File.AnOpenImageTellsEveryChangeOrKeepsItOut)";
#endif
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 8u << 20);
    const std::string strSha = Sha256Hex(strFile);
    CFile image;
    ASSERT_TRUE(image.OpenReadShared(strFile));
    CImageRecheck recheck(image, strFile);
    recheck.SetDigest(strSha);
    EXPECT_EQ(recheck.Verify(), 0);
    EXPECT_EQ(recheck.GetRehashCount(), 0u) << "an unmoved stamp costs no hash";

    ASSERT_TRUE(MakeImageChange(c, strFile));
    constexpr int TRANSFERS = 8;
    int results[TRANSFERS];
    {
        std::vector<std::jthread> transfers;
        for (int& nResult : results)
            transfers.emplace_back([&] { nResult = recheck.Verify(); });
    }
    for (const int nResult : results)
        EXPECT_EQ(nResult, c.bChanges ? ERROR_FILE_CHANGED : 0);
    // A size that moved needs no hash to tell.
    const bool bSizeMoved =
        std::strcmp(c.pszName, "AppendedTo") == 0 || std::strcmp(c.pszName, "Truncated") == 0;
    EXPECT_EQ(recheck.GetRehashCount(), bSizeMoved ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Sender, CImageRecheckTest, ::testing::ValuesIn(ImageChanges()),
                         [](const auto& info) { return std::string(info.param.pszName); });
} // namespace
