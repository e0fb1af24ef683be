#include "kit/tool/Terminal.h"

#include <atomic>
#include <csignal>

#include <QCoreApplication>
#include <QWinEventNotifier>

#include "kit/win/WinApi.h"

namespace {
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
        break;
    default:
        // Closing the window, logging off, shutting down: the system ends the
        // process once this returns, so the program's own handling comes first.
        g_nPendingSignal = SIGTERM;
        break;
    }
    ::SetEvent(g_hInterrupt);
    return TRUE;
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
}
