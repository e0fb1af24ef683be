#include "kit/tool/Terminal.h"
#include "kit/tool/UsageError.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QTimer>
#include <QWinEventNotifier>

#include "kit/MessageBox.h"
#include "kit/win/WinApi.h"

namespace {
// Windows ends a process 5 s after its console window was closed, whatever its
// handler does; the handler holds the end off for a little less.
constexpr DWORD CLOSE_HOLD_MS = 4500;
// What the system's end of a process looks like when its handler lets it go.
constexpr UINT STATUS_CONTROL_C_EXIT_CODE = 0xC000013A;
// A bound on the wait for the session's window to be made (milliseconds).
constexpr DWORD SESSION_WINDOW_WAIT_MS = 5000;

// Set by the console's handler thread, which must not call Qt; read on the
// event loop's thread.
HANDLE g_hInterrupt = nullptr;
std::atomic<int> g_nPendingSignal{0};

BOOL WINAPI OnConsoleControl(DWORD nType)
{
    switch (nType) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        g_nPendingSignal = SIGINT;
        ::SetEvent(g_hInterrupt);
        return TRUE;
    default:
        // Closing the window (logging off and shutting down too, where the
        // program has not loaded user32.dll): the system ends the
        // process as soon as this returns, so it does not return while the
        // program stops, prints its summary and exits with its own status.
        // That exit ends this thread's wait; the bound keeps it under the
        // system's own.
        g_nPendingSignal = SIGTERM;
        ::SetEvent(g_hInterrupt);
        ::Sleep(CLOSE_HOLD_MS);
        return TRUE;
    }
}

// A program that loads user32.dll (Qt's core does) is not told of a logoff or
// a shutdown through its console handler; the system asks its top-level
// windows instead, and Qt's own hidden window is message-only, which it does
// not ask. So a hidden top-level window of ours, on a thread of its own, takes
// WM_QUERYENDSESSION and WM_ENDSESSION: the session may end, and once it does,
// the program is told as for a closing console window and held off while it
// stops and writes its record, the system ending it when this returns.
LRESULT CALLBACK OnSessionWindowMessage(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    switch (nMsg) {
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wParam) {
            g_nPendingSignal = SIGTERM;
            ::SetEvent(g_hInterrupt);
            ::Sleep(CLOSE_HOLD_MS);
        }
        return 0;
    default:
        return ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
    }
}

void WatchSessionEnd()
{
    // The caller waits until the window is made: a process that exits while
    // another of its threads is still making its first window can hang in
    // wine's exit (seen with a usage error right after start-up), and a
    // session that ends meanwhile is told to no one anyway.
    const HANDLE hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!hEvent)
        return;
    // Closed by whichever lets go last, should the wait give up first.
    const std::shared_ptr<void> made(hEvent, ::CloseHandle);
    std::thread([made] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = OnSessionWindowMessage;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"RescueClientSessionEnd";
        // Top-level (no parent, not HWND_MESSAGE) and never shown.
        const HWND hWnd = ::RegisterClassW(&windowClass)
                              ? ::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0,
                                                  0, nullptr, nullptr, windowClass.hInstance, nullptr)
                              : nullptr;
        ::SetEvent(made.get());
        if (!hWnd)
            return;
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }).detach();
    ::WaitForSingleObject(made.get(), SESSION_WINDOW_WAIT_MS);
}

// The event of KitSimulateConsoleCloseOn, opened before the interrupts are caught.
HANDLE g_hSimulatedClose = nullptr;

void WaitForSimulatedClose(HANDLE hEvent)
{
    std::thread([hEvent] {
        ::WaitForSingleObject(hEvent, INFINITE);
        OnConsoleControl(CTRL_CLOSE_EVENT);
        ::ExitProcess(STATUS_CONTROL_C_EXIT_CODE);
    }).detach();
}

HANDLE StdHandle(EStdStream stream)
{
    switch (stream) {
    case EStdStream::In:
        return ::GetStdHandle(STD_INPUT_HANDLE);
    case EStdStream::Out:
        return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case EStdStream::Err:
        break;
    }
    return ::GetStdHandle(STD_ERROR_HANDLE);
}

// The console belongs to the shell that started the program too: its modes go
// back as they were when the program ends. Set on the main thread only.
struct SConsoleMode
{
    HANDLE h;
    DWORD nMode;
};
SConsoleMode g_restoreModes[2];
int g_nRestoreModes = 0;

void RestoreConsoleModes()
{
    for (int i = g_nRestoreModes - 1; i >= 0; --i)
        ::SetConsoleMode(g_restoreModes[i].h, g_restoreModes[i].nMode);
}
} // namespace

bool KitIsTerminal(EStdStream stream)
{
    DWORD nMode = 0;
    const HANDLE h = StdHandle(stream);
    return h && h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_CHAR &&
           ::GetConsoleMode(h, &nMode);
}

int KitTerminalColumns(EStdStream stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!KitIsTerminal(stream) || !::GetConsoleScreenBufferInfo(StdHandle(stream), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

int KitTerminalRows(EStdStream stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!KitIsTerminal(stream) || !::GetConsoleScreenBufferInfo(StdHandle(stream), &info))
        return 0;
    return info.srWindow.Bottom - info.srWindow.Top + 1;
}

bool KitUseTerminalControls(EStdStream stream)
{
    const HANDLE h = StdHandle(stream);
    DWORD nMode = 0;
    if (stream == EStdStream::In || !KitIsTerminal(stream) || !::GetConsoleMode(h, &nMode))
        return false;
    if (nMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return true;
    if (!::SetConsoleMode(h, nMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false;
    if (g_nRestoreModes < 2) {
        g_restoreModes[g_nRestoreModes++] = {h, nMode};
        if (g_nRestoreModes == 1)
            std::atexit(RestoreConsoleModes);
    }
    return true;
}

void KitCatchInterrupts(std::function<void(int nSignal)> onInterrupt)
{
    if (g_hInterrupt)
        return;
    g_hInterrupt = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!g_hInterrupt)
        return;
    // Owned by the application, so it goes (with its handler) when the program ends.
    auto* pNotifier = new QWinEventNotifier(g_hInterrupt, QCoreApplication::instance());
    QObject::connect(pNotifier, &QWinEventNotifier::activated, pNotifier,
                     [onInterrupt = std::move(onInterrupt)] {
                         if (const int nSignal = g_nPendingSignal.exchange(0))
                             onInterrupt(nSignal);
                     });
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    WatchSessionEnd();
    if (g_hSimulatedClose)
        WaitForSimulatedClose(std::exchange(g_hSimulatedClose, nullptr));
}

void KitSimulateConsoleCloseOn(const std::string& strEvent)
{
    if (!g_hSimulatedClose)
        g_hSimulatedClose = ::OpenEventW(SYNCHRONIZE, FALSE, KitWideFromUtf8(strEvent).c_str());
}

void KitIgnoreBrokenPipe() {}

void KitWatchTerminalSize(EStdStream stream, std::function<void()> onResize)
{
    if (!KitIsTerminal(stream))
        return;
    // Often enough that a redraw follows the hand on the window's edge, rare
    // enough to cost nothing.
    constexpr int POLL_MS = 250;
    auto* pTimer = new QTimer(QCoreApplication::instance());
    QObject::connect(pTimer, &QTimer::timeout, pTimer,
                     [stream, onResize = std::move(onResize), nColumns = KitTerminalColumns(stream),
                      nRows = KitTerminalRows(stream)]() mutable {
                         const int nNowColumns = KitTerminalColumns(stream);
                         const int nNowRows = KitTerminalRows(stream);
                         if (nNowColumns == nColumns && nNowRows == nRows)
                             return;
                         nColumns = nNowColumns;
                         nRows = nNowRows;
                         onResize();
                     });
    pTimer->start(POLL_MS);
}

SConsoleFacts KitConsoleFacts()
{
    // Cheapest first, and no further than needed: standard error on a pipe or
    // in a file (a script, a test) settles it without asking the console or
    // the window station anything.
    SConsoleFacts facts;
    facts.bErrorOnConsole = KitIsTerminal(EStdStream::Err);
    if (!facts.bErrorOnConsole)
        return facts;
    DWORD nProcesses[2] = {};
    facts.nAttached = static_cast<int>(::GetConsoleProcessList(nProcesses, 2));
    if (facts.nAttached != 1)
        return facts;
    // A service's or a logged-off task's window station is not visible: a box
    // there would wait for an answer nobody can give.
    USEROBJECTFLAGS flags{};
    const HWINSTA hStation = ::GetProcessWindowStation();
    facts.bInteractive = hStation &&
                         ::GetUserObjectInformationW(hStation, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
                         (flags.dwFlags & WSF_VISIBLE);
    return facts;
}

namespace {
class CSystemMessageBoxes final : public IMessageBoxes
{
public:
    int MessageBox(const std::string& strText, const std::string& strCaption, unsigned nType) override
    {
        // The kit's values are the system's (kit/MessageBox.h).
        return ::MessageBoxW(nullptr, KitWideFromUtf8(strText).c_str(), KitWideFromUtf8(strCaption).c_str(),
                             nType | MB_SETFOREGROUND);
    }
};
} // namespace

IMessageBoxes& KitSystemMessageBoxes()
{
    static CSystemMessageBoxes s_boxes;
    return s_boxes;
}
