// The packet file: exclusive or shared between runs, regular files only,
// readable to its end, and telling when it has changed under its readers.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "kit/ErrorText.h"
#include "kit/File.h"
#include "kit/KitTypes.h"
#include "support/PeerProcess.h"
#include "support/PlatformErrors.h"
#include "support/TestFiles.h"

#ifdef _WIN32
#include "kit/win/WinApi.h"
#endif

namespace {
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
namespace {
// A file made through the \\?\ form, which opens a file of a device's name
// on every system; its path in that form.
std::string MakeFileOfADevicesName(const CTempDir& dir, const std::string& strName, DWORD nSize)
{
    const std::wstring strPath =
        L"\\\\?\\" + KitFullPathName(KitWideFromUtf8(dir.Path())) + L"\\" + KitWideFromUtf8(strName);
    const HANDLE h = ::CreateFileW(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << strName;
    const std::string strBytes(nSize, 'd');
    DWORD nWritten = 0;
    EXPECT_TRUE(::WriteFile(h, strBytes.data(), nSize, &nWritten, nullptr));
    ::CloseHandle(h);
    return KitUtf8FromWide(strPath);
}
} // namespace

// Whether a name is a device is the system's to say: the file is opened and
// its handle asked. A real device is no packet file; a file that bears a
// device's name is one.
TEST(File, DevicesAreNoPacketFilesAndFilesOfTheirNamesAre)
{
    CTempDir dir;
    for (const std::string& strName : {std::string("NUL"), std::string("\\\\.\\NUL"), dir.File("CON")}) {
        CFile file;
        EXPECT_FALSE(file.OpenReadExclusive(strName)) << strName;
        EXPECT_EQ(file.GetLastError(), ERROR_NOT_REGULAR_FILE) << strName;
    }
    EXPECT_EQ(GetSystemErrorText(ERROR_NOT_REGULAR_FILE),
              "Not a regular file (a pipe, a device or a socket)");

    for (const std::string strName : {"COM1.hvp", "nul.txt"}) {
        const std::string strLong = MakeFileOfADevicesName(dir, strName, 3000);
        CFile file;
        ASSERT_TRUE(file.OpenReadExclusive(strLong)) << strLong << ": " << file.GetLastError();
        EXPECT_EQ(file.GetLength(), 3000u);
        file.Close();
        // The same name without that form: Windows 11 opens the file, older
        // systems and wine the device, which is then refused.
        CFile plain;
        if (plain.OpenReadExclusive(dir.File(strName)))
            EXPECT_EQ(plain.GetLength(), 3000u) << strName;
        else
            EXPECT_EQ(plain.GetLastError(), ERROR_NOT_REGULAR_FILE) << strName;
        plain.Close();
        // Removed in the same form, which the folder's clean-up may not use.
        EXPECT_TRUE(::DeleteFileW(KitWideFromUtf8(strLong).c_str())) << strLong;
    }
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

struct SSharingRow
{
    const char* pszName;
    bool bFirstShared, bSecondShared;
    bool bSecondOpens;
};

void PrintTo(const SSharingRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CFileSharingTest : public ::testing::TestWithParam<SSharingRow>
{
};

TEST_P(CFileSharingTest, SharedReadersComeInTogetherAndExclusiveOpenersStayOut)
{
    const SSharingRow& c = GetParam();
    CTempDir dir;
    const std::string strPath = dir.MakeFile("a.hvp", 5000);
    CFile first, second;
    ASSERT_TRUE(c.bFirstShared ? first.OpenReadShared(strPath) : first.OpenReadExclusive(strPath));
    const bool bOpened = c.bSecondShared ? second.OpenReadShared(strPath) : second.OpenReadExclusive(strPath);
    EXPECT_EQ(bOpened, c.bSecondOpens);
    if (!bOpened) {
        EXPECT_EQ(second.GetLastError(), ERROR_SHARING_VIOLATION);
        first.Close();
        EXPECT_TRUE(c.bSecondShared ? second.OpenReadShared(strPath) : second.OpenReadExclusive(strPath))
            << "the lock goes with its holder";
    }
}

INSTANTIATE_TEST_SUITE_P(File, CFileSharingTest,
                         ::testing::Values(SSharingRow{.pszName = "TwoRunsReadOneImage",
                                                       .bFirstShared = true,
                                                       .bSecondShared = true,
                                                       .bSecondOpens = true},
                                           SSharingRow{.pszName = "TheDialogWhileARunReads",
                                                       .bFirstShared = true,
                                                       .bSecondShared = false,
                                                       .bSecondOpens = false},
                                           SSharingRow{.pszName = "ARunWhileTheDialogHoldsIt",
                                                       .bFirstShared = false,
                                                       .bSecondShared = true,
                                                       .bSecondOpens = false}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(File, ReadsByPositionLeaveEachOtherAlone)
{
    CTempDir dir;
    const std::string strPath = dir.MakeFile("a.hvp", 5000);
    CFile file;
    ASSERT_TRUE(file.OpenReadShared(strPath));
    char head[100], tail[100];
    std::size_t nHead = 0, nTail = 0;
    EXPECT_EQ(file.ReadAt(4950, tail, sizeof tail, nTail), 0);
    EXPECT_EQ(file.ReadAt(0, head, sizeof head, nHead), 0);
    EXPECT_EQ(nTail, 50u);
    EXPECT_EQ(nHead, 100u);
    char sequential[100];
    EXPECT_EQ(file.Read(sequential, sizeof sequential), 100) << "Read's own position starts at 0";
    EXPECT_EQ(std::string(head, 100), std::string(sequential, 100));
    std::size_t nPast = 1;
    EXPECT_EQ(file.ReadAt(6000, tail, sizeof tail, nPast), 0);
    EXPECT_EQ(nPast, 0u) << "past the end reads nothing";
}

// What may happen to an image while a run reads it. Linux lets every one of
// these through (its locks are advisory) and the stamp tells; Windows keeps
// each out by the shared opening's share mode.
bool AppendTo(const std::string& strPath)
{
    QFile f(QString::fromStdString(strPath));
    return f.open(QIODevice::Append) && f.write("xx", 2) == 2;
}

bool OverwriteSameSize(const std::string& strPath)
{
    QFile f(QString::fromStdString(strPath));
    return f.open(QIODevice::ReadWrite) && f.write(QByteArray(10, 'z')) == 10;
}

bool Truncate(const std::string& strPath)
{
    return QFile::resize(QString::fromStdString(strPath), 2500);
}

bool RenameOver(const std::string& strPath)
{
    namespace fs = std::filesystem;
    CTempDir::MakeFileAt(strPath + ".new", 5000);
    std::error_code ec;
    fs::rename(fs::path(strPath + ".new"), fs::path(strPath), ec);
    return !ec;
}

bool Remove(const std::string& strPath)
{
    return QFile::remove(QString::fromStdString(strPath));
}

struct SImageChangeRow
{
    const char* pszName;
    bool (*change)(const std::string& strPath); // true when the system let it happen
};

void PrintTo(const SImageChangeRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CImageChangeTest : public ::testing::TestWithParam<SImageChangeRow>
{
};

TEST_P(CImageChangeTest, AnOpenImageTellsEveryChangeOrKeepsItOut)
{
    const SImageChangeRow& c = GetParam();
    CTempDir dir;
    const std::string strPath = dir.MakeFile("a.hvp", 5000);
    // Its times an hour back: a change right after the open would otherwise
    // fall within the times' granularity, which no stamp can see.
    {
        QFile f(QString::fromStdString(strPath));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    CFile image;
    ASSERT_TRUE(image.OpenReadShared(strPath));
    EXPECT_EQ(image.CheckUnchanged(), 0);
    const bool bChanged = c.change(strPath);
#ifdef _WIN32
    EXPECT_FALSE(bChanged) << "a writer got past the share mode";
    EXPECT_EQ(image.CheckUnchanged(), 0);
#else
    EXPECT_TRUE(bChanged);
    EXPECT_EQ(image.CheckUnchanged(), ERROR_FILE_CHANGED);
#endif
}

INSTANTIATE_TEST_SUITE_P(File, CImageChangeTest,
                         ::testing::Values(SImageChangeRow{.pszName = "Appended", .change = AppendTo},
                                           SImageChangeRow{.pszName = "OverwrittenInPlaceSameSize",
                                                           .change = OverwriteSameSize},
                                           SImageChangeRow{.pszName = "Truncated", .change = Truncate},
                                           SImageChangeRow{.pszName = "RenamedOver", .change = RenameOver},
                                           SImageChangeRow{.pszName = "Removed", .change = Remove}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(File, TheHolderOfALockIsNamed)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no table of share modes to read, and wine no Restart Manager";
#endif
    CTempDir dir;
    const std::string strPath = dir.MakeFile("a.hvp", 100);
    // flock(1) takes the lock and holds it, in its own process, until cat has
    // read its standard input to the end.
    QProcess holder;
    holder.start("flock", {"-x", "-o", QString::fromStdString(strPath), "cat"});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(ServeUntil([&] { return CFile::FindHolder(strPath).nPid != 0; })) << "flock took no lock";
    const SFileHolder found = CFile::FindHolder(strPath);
    EXPECT_EQ(found.nPid, holder.processId());
    EXPECT_EQ(found.strName, "flock");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished());
    EXPECT_EQ(CFile::FindHolder(strPath).nPid, 0) << "no lock, no holder";
}
} // namespace
