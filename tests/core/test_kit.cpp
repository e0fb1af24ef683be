// The platform layer's promises that the transfer code leans on.
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <thread>

#include "kit/CmdTarget.h"
#include "kit/ErrorText.h"
#include "kit/File.h"
#include "kit/Thread.h"
#include "support/PeerProcess.h"
#include "support/PlatformErrors.h"

TEST(Kit, SystemErrorTexts)
{
    struct SCase
    {
        int nCode;
        std::vector<std::string> texts; // the system's words; Windows and wine word some apart
    };
    // The system's own words for its codes, without a line break at the end; a
    // clear fallback where it has none.
    const SCase cases[] = {
#ifdef _WIN32
        {ERR_NO_SUCH_FILE, {"The system cannot find the file specified.", "File not found."}},
        {ERR_IS_A_FOLDER, {"Access is denied.", "Access denied."}},
        {0x7FFF1234, {"Unknown error 2147422772"}},
#else
        {ERR_CONNECTION_REFUSED, {"Connection refused"}},
        {12345, {"Unknown error 12345"}},
#endif
    };
    for (const auto& c : cases)
        EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), GetSystemErrorText(c.nCode)), c.texts.end())
            << c.nCode << ": " << GetSystemErrorText(c.nCode);
    EXPECT_FALSE(GetSystemErrorText(ERR_CONNECTION_REFUSED).empty());
    EXPECT_FALSE(GetSystemErrorText(WSAEWOULDBLOCK).empty());
    EXPECT_LE(GetSystemErrorText(ERR_IO).size(), 255u);
}

TEST(Kit, PacketFileIsExclusiveAndRefusesDirectories)
{
    CTempDir dir;
    const std::string strPath = dir.MakeFile("a.hvp", 5000);
    CFile first;
    ASSERT_TRUE(first.OpenReadExclusive(strPath));
    EXPECT_EQ(first.GetLength(), 5000u);
    CFile second;
    EXPECT_FALSE(second.OpenReadExclusive(strPath));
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

namespace {
class CAdder : public CCmdTarget
{
public:
    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override
    {
        EXPECT_EQ(std::this_thread::get_id(), m_owner);
        ++m_nCalls;
        return static_cast<LRESULT>(nMsg + wParam) + lParam;
    }
    std::thread::id m_owner = std::this_thread::get_id();
    int m_nCalls = 0;
};
} // namespace

TEST(Kit, SendMessageFromAWorkerRunsOnTheOwnersThreadAndWaits)
{
    CAdder target;
    CKitThread worker;
    static LRESULT s_lResult;
    static CCmdTarget::CHandle s_handle;
    s_handle = target.GetHandle();
    ASSERT_TRUE(worker.Begin(
        [](void*) -> unsigned {
            s_lResult = s_handle.SendMessage(100, 20, 3);
            return 0;
        },
        nullptr));
    // The owner's thread waits for the worker while serving its call.
    EXPECT_TRUE(KitWaitServing(std::chrono::seconds(10), [&] { return worker.HasEnded(); }));
    EXPECT_EQ(s_lResult, 123);
    EXPECT_EQ(target.m_nCalls, 1);
}

TEST(Kit, MessagesToAGoneTargetAreDroppedAndReleaseTheirSender)
{
    auto pTarget = std::make_unique<CAdder>();
    static CCmdTarget::CHandle s_handle;
    static LRESULT s_lResult = -1;
    s_handle = pTarget->GetHandle();
    CKitThread worker;
    ASSERT_TRUE(worker.Begin(
        [](void*) -> unsigned {
            s_lResult = s_handle.SendMessage(1, 1, 1);
            return 0;
        },
        nullptr));
    // Let the call get queued, then destroy the target without serving it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pTarget.reset();
    worker.Join();
    EXPECT_EQ(s_lResult, 0);
    EXPECT_EQ(s_handle.SendMessage(1, 1, 1), 0);
    EXPECT_FALSE(s_handle.PostMessage(1, 1, 1));
}

#ifdef _WIN32
TEST(Kit, DevicesAreNoPacketFiles)
{
    // Names that open a device rather than a file, whatever folder they are in.
    CTempDir dir;
    for (const std::string& strName : {std::string("NUL"), dir.File("CON"), dir.File("nul.hvp")}) {
        CFile file;
        EXPECT_FALSE(file.OpenReadExclusive(strName)) << strName;
    }
}
#else
TEST(Kit, OpeningAPipeWithNoWriterDoesNotWait)
{
    CTempDir dir;
    const std::string strPipe = dir.File("fifo.hvp");
    ASSERT_EQ(QProcess::execute("mkfifo", {QString::fromStdString(strPipe)}), 0);
    CFile file;
    ASSERT_TRUE(file.OpenReadExclusive(strPipe));
    char c;
    EXPECT_EQ(file.Read(&c, 1), 0) << "no writer reads as an empty file";
}
#endif
