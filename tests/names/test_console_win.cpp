// rescue-send in a Windows console whose window is closed mid-transfer: the
// system ends the process once the console's handler returns, so the handler
// holds on until the tool has stopped, printed its summary and ended with its
// own status. A test cannot close a console window; the tool's hooked copy
// calls its handler as the system would once a named event is set
// (RESCUE_KIT_CONSOLE_CLOSE), and ends the process as the system does when the
// handler returns.
#include <gtest/gtest.h>

#include <windows.h>

#include "kit/UnicodeText.h"
#include "support/PeerProcess.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"

namespace {
TEST(ConsoleClose, WaitsForTheStopTheSummaryAndTheExitStatus)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 4096);
    // No grant ever comes: the transfer is still waiting when the window closes.
    CPeerProcess peer({"--no-grant"});
    ASSERT_TRUE(peer.IsRunning());
    const std::wstring strEvent = L"rescue-test-console-close-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE hEvent = ::CreateEventW(nullptr, TRUE, FALSE, strEvent.c_str());
    ASSERT_NE(hEvent, nullptr);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("RESCUE_KIT_CONSOLE_CLOSE", QString::fromStdWString(strEvent));
    CProgramRun run(QStringLiteral(RESCUE_SEND_HOOKED_PATH),
                    {"--json", "--port", QString::number(peer.GetPort()), "--no-reboot",
                     KitQStringFromUtf8(strFile), "127.0.0.1"},
                    {}, env);
    ASSERT_TRUE(run.WaitForOutput("\"connected\"")) << run.Err();
    ::SetEvent(hEvent);
    // 128 + SIGTERM: the tool's own status, not the system's 0xC000013A.
    EXPECT_EQ(run.Finish(), 128 + 15) << run.Err();
    EXPECT_NE(run.Out().find("\"message\":\"interrupted\""), std::string::npos) << run.Out();
    EXPECT_NE(run.Err().find("127.0.0.1: interrupted\n"), std::string::npos) << run.Err();
    ::CloseHandle(hEvent);
}
} // namespace
