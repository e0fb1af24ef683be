// The platform layer's promises that the transfer code leans on.
#include <gtest/gtest.h>

#include <QProcess>
#include <cerrno>
#include <thread>

#include "kit/AsyncSocket.h"
#include "kit/CmdTarget.h"
#include "kit/ErrorText.h"
#include "kit/Fault.h"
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
    EXPECT_EQ(second.GetLastError(), ERROR_SHARING_VIOLATION);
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

TEST(Kit, OnlyRegularFilesOpenAsPacketFiles)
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

TEST(Kit, UnlockedFileStaysReadableAndLetsTheNextOpenerIn)
{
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

TEST(Kit, HangFaultHoldsAReadUntilTheFaultsAreDisarmed)
{
    CTempDir dir;
    const std::string strPath = dir.MakeFile("a.hvp", 100);
    static CFile s_file;
    ASSERT_TRUE(s_file.OpenReadExclusive(strPath));
    static std::int64_t s_nRead = -2;
    KitArmFault(EFaultPoint::Hang, 0);
    CKitThread reader;
    ASSERT_TRUE(reader.Begin(
        [](void*) -> unsigned {
            char buf[200];
            s_nRead = s_file.Read(buf, sizeof buf);
            return 0;
        },
        nullptr));
    EXPECT_TRUE(KitWaitServing(std::chrono::seconds(10), [] { return KitHungCount() == 1; }));
    EXPECT_FALSE(reader.HasEnded());
    KitDisarmFaults();
    reader.Join();
    EXPECT_EQ(s_nRead, 100) << "a released read reads";
    EXPECT_EQ(KitHungCount(), 0);
    s_file.Close();
}

TEST(Kit, ConnectRefusesTheUnspecifiedAddressAtOnce)
{
    // Without the check Linux would connect to this machine, or report a
    // refusal only later; here it fails in the call itself.
    CAsyncSocket socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Connect("0.0.0.0", 7777));
    EXPECT_EQ(CAsyncSocket::GetLastError(), EADDRNOTAVAIL);
    EXPECT_TRUE(socket.SetKeepAlive(30, 10, 6));
    EXPECT_TRUE(socket.SetSendTimeout(60000));
    socket.Close();
    EXPECT_FALSE(socket.SetKeepAlive(30, 10, 6));
    EXPECT_FALSE(socket.SetSendTimeout(60000));
}
