// The platform layer's promises that the transfer code leans on.
#include <gtest/gtest.h>

#include <QProcess>
#include <cerrno>
#include <thread>

#include "kit/CmdTarget.h"
#include "kit/ErrorText.h"
#include "kit/File.h"
#include "kit/Thread.h"
#include "support/PeerProcess.h"

TEST(Kit, SystemErrorTexts)
{
    EXPECT_EQ(GetSystemErrorText(ECONNREFUSED), "Connection refused");
    EXPECT_EQ(GetSystemErrorText(12345), "Unknown error 12345");
    EXPECT_FALSE(GetSystemErrorText(WSAEWOULDBLOCK).empty());
    EXPECT_LE(GetSystemErrorText(EIO).size(), 255u);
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
    EXPECT_EQ(folder.GetLastError(), EISDIR);
    CFile missing;
    EXPECT_FALSE(missing.OpenReadExclusive(dir.File("none")));
    EXPECT_EQ(missing.GetLastError(), ENOENT);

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

TEST(KitDeathTest, DestroyingAThreadThatStillRunsIsRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CKitThread worker;
            worker.Begin(
                [](void*) -> unsigned {
                    for (;;)
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                },
                nullptr);
        },
        "still runs");
}

TEST(Kit, ADetachedThreadMayOutliveItsObject)
{
    static std::atomic<bool> s_bRelease{false};
    static std::atomic<bool> s_bDone{false};
    {
        CKitThread worker;
        ASSERT_TRUE(worker.Begin(
            [](void*) -> unsigned {
                while (!s_bRelease)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                s_bDone = true;
                return 0;
            },
            nullptr));
        worker.Detach();
    }
    s_bRelease = true;
    while (!s_bDone)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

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
