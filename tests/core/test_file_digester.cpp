// The background digest of a whole file: the digest itself, a file another
// opener holds, and the file free for an exclusive open the moment a cancel
// returns or the digest is done.
#include <gtest/gtest.h>

#include "kit/File.h"
#include "support/PeerLines.h"
#include "support/TestFiles.h"
#include "transfer/FileDigester.h"

namespace {
using enum CFileDigester::EState;

// Polls for an exact state, so wait only for one that lasts, such as Done, Failed, or Held while
// the holder stays. One passed through between two polls would be missed.
bool WaitFor(const CFileDigester& digester, CFileDigester::EState eState)
{
    return ServeUntil([&] { return digester.GetState() == eState; });
}

TEST(FileDigester, TakesTheWholeFilesDigestAndThenLetsGoOfIt)
{
    CTempDir dir;
    // An empty file, a single byte, exactly 1 MiB, and 3 MiB plus 7 bytes, which ends on an odd
    // remainder.
    for (const std::size_t nSize :
         {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20, (std::size_t{3} << 20) + 7}) {
        SCOPED_TRACE(nSize);
        const std::string strFile = dir.MakeFile("image.hvp", nSize);
        CFileDigester digester;
        digester.Start(strFile);
        ASSERT_TRUE(WaitFor(digester, Done));
        EXPECT_EQ(digester.GetResult().strSha256, Sha256Hex(strFile));
        EXPECT_EQ(digester.GetDone(), nSize);
        // The digester object is still alive here, so the open succeeds only if it let go of the
        // file on reaching Done, not in its destructor.
        CFile send;
        EXPECT_TRUE(send.OpenReadExclusive(strFile)) << "the digest still holds the file";
    }
    CFileDigester missing;
    missing.Start(dir.File("missing.hvp"));
    ASSERT_TRUE(WaitFor(missing, Failed));
    EXPECT_NE(missing.GetResult().nError, 0);
}

TEST(FileDigester, WaitsForAHolderAndLetsGoTheMomentItIsCancelled)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("image.hvp", 200000);
    {
        CFile holder;
        ASSERT_TRUE(holder.OpenReadExclusive(strFile));
        CFileDigester digester;
        digester.Start(strFile);
        ASSERT_TRUE(WaitFor(digester, Held));
        // No second Start() follows: the digester has to notice the release by itself.
        holder.Close();
        ASSERT_TRUE(WaitFor(digester, Done)) << "the holder's release was not seen";
        EXPECT_EQ(digester.GetResult().strSha256, Sha256Hex(strFile));
    }
    const std::string strLarge = dir.MakeSparseFile("large.hvp", 4ull << 30);
    CFileDigester digester;
    digester.Start(strLarge);
    // Progress above zero proves that the file is open and being read, so the cancel interrupts
    // real work.
    ASSERT_TRUE(ServeUntil([&] { return digester.GetDone() > 0; }));
    digester.Cancel();
    // Checked without waiting, because Cancel() must have finished the job by the time it returns.
    EXPECT_EQ(digester.GetState(), Idle);
    CFile send;
    EXPECT_TRUE(send.OpenReadExclusive(strLarge)) << "a cancelled digest still holds the file";
}
} // namespace
