// The packet file: exclusive, regular files only, readable to its end.
#include <gtest/gtest.h>

#include <QProcess>
#include <cerrno>
#include <string>

#include "kit/ErrorText.h"
#include "kit/File.h"
#include "kit/KitTypes.h"
#include "support/PlatformErrors.h"
#include "support/TestFiles.h"

TEST(File, PacketFileIsExclusiveAndRefusesDirectories)
{
    CTempDir dir;
    const std::string strPath = dir.MakeFile("a.hvp", 5000);
    CFile first;
    ASSERT_TRUE(first.OpenReadExclusive(strPath));
    EXPECT_EQ(first.GetLength(), 5000u);
    CFile second;
    EXPECT_FALSE(second.OpenReadExclusive(strPath));
    EXPECT_EQ(second.GetLastError(), ERROR_SHARING_VIOLATION);
    first.Close();
    EXPECT_TRUE(second.OpenReadExclusive(strPath)) << "the lock goes with the first opener";

    CFile folder;
    EXPECT_FALSE(folder.OpenReadExclusive(dir.Path()));
    EXPECT_EQ(folder.GetLastError(), ERR_IS_A_FOLDER);
    CFile missing;
    EXPECT_FALSE(missing.OpenReadExclusive(dir.File("none")));
    EXPECT_EQ(missing.GetLastError(), ERR_NO_SUCH_FILE);

    char buf[4096];
    std::int64_t nTotal = 0, n;
    while ((n = second.Read(buf, sizeof buf)) > 0)
        nTotal += n;
    EXPECT_EQ(n, 0);
    EXPECT_EQ(nTotal, 5000);
}

#ifdef _WIN32
TEST(File, DevicesAreNoPacketFiles)
{
    // Names that open a device rather than a file, whatever folder they are in.
    CTempDir dir;
    for (const std::string& strName : {std::string("NUL"), dir.File("CON"), dir.File("nul.hvp")}) {
        CFile file;
        EXPECT_FALSE(file.OpenReadExclusive(strName)) << strName;
        EXPECT_EQ(file.GetLastError(), ERROR_NOT_REGULAR_FILE) << strName;
    }
    EXPECT_EQ(GetSystemErrorText(ERROR_NOT_REGULAR_FILE),
              "Not a regular file (a pipe, a device or a socket)");
}
#else
TEST(File, OnlyRegularFilesOpenAsPacketFiles)
{
    // Readers sharing a pipe would each get part of its stream; opening one
    // with no writer must not wait either.
    CTempDir dir;
    const std::string strPipe = dir.File("fifo.hvp");
    ASSERT_EQ(QProcess::execute("mkfifo", {QString::fromStdString(strPipe)}), 0);
    const struct
    {
        std::string strPath;
        int nError;
    } cases[] = {
        {strPipe, ERROR_NOT_REGULAR_FILE},
        {"/dev/null", ERROR_NOT_REGULAR_FILE},
        {dir.Path(), EISDIR},
    };
    for (const auto& c : cases) {
        CFile file;
        EXPECT_FALSE(file.OpenReadExclusive(c.strPath)) << c.strPath;
        EXPECT_EQ(file.GetLastError(), c.nError) << c.strPath;
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(GetSystemErrorText(ERROR_NOT_REGULAR_FILE),
              "Not a regular file (a pipe, a device or a socket)");
}
#endif

TEST(File, UnlockedFileStaysReadableAndLetsTheNextOpenerIn)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps other openers out by the handle's share mode, which only closing ends";
#endif
    CTempDir dir;
    const std::string strPath = dir.MakeFile("a.hvp", 100);
    CFile first;
    ASSERT_TRUE(first.OpenReadExclusive(strPath));
    first.Unlock();
    CFile second;
    EXPECT_TRUE(second.OpenReadExclusive(strPath));
    char buf[200];
    EXPECT_EQ(first.Read(buf, sizeof buf), 100);
}
