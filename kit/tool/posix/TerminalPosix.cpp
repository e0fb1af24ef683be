#include "kit/tool/Terminal.h"
#include "kit/tool/UsageError.h"

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "kit/MessageBox.h"

namespace {
int g_interruptPipe[2] = {-1, -1};
int g_resizePipe[2] = {-1, -1};

extern "C" void OnResizeSignal(int)
{
    const unsigned char c = 0;
    [[maybe_unused]] auto r = ::write(g_resizePipe[1], &c, 1);
}

extern "C" void OnInterruptSignal(int nSignal)
{
    // Only async-signal-safe work here: the event loop does the rest.
    const unsigned char c = static_cast<unsigned char>(nSignal);
    [[maybe_unused]] auto r = ::write(g_interruptPipe[1], &c, 1);
}
} // namespace

bool KitIsTerminal(EStdStream stream)
{
    return ::isatty(static_cast<int>(stream)) == 1;
}

int KitTerminalColumns(EStdStream stream)
{
    winsize ws{};
    if (!KitIsTerminal(stream) || ::ioctl(static_cast<int>(stream), TIOCGWINSZ, &ws) != 0)
        return 0;
    return ws.ws_col;
}

int KitTerminalRows(EStdStream stream)
{
    winsize ws{};
    if (!KitIsTerminal(stream) || ::ioctl(static_cast<int>(stream), TIOCGWINSZ, &ws) != 0)
        return 0;
    return ws.ws_row;
}

bool KitUseTerminalControls(EStdStream stream)
{
    return KitIsTerminal(stream);
}

void KitCatchInterrupts(std::function<void(int nSignal)> onInterrupt)
{
    if (g_interruptPipe[0] >= 0 || ::pipe2(g_interruptPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    // Owned by the application, so it goes (with its handler) when the program ends.
    auto* pNotifier =
        new QSocketNotifier(g_interruptPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(pNotifier, &QSocketNotifier::activated, pNotifier,
                     [onInterrupt = std::move(onInterrupt)] {
                         unsigned char c;
                         while (::read(g_interruptPipe[0], &c, 1) == 1)
                             onInterrupt(c);
                     });
    struct sigaction sa
    {
    };
    sa.sa_handler = OnInterruptSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}

void KitWatchTerminalSize(EStdStream stream, std::function<void()> onResize)
{
    if (!KitIsTerminal(stream) || g_resizePipe[0] >= 0 || ::pipe2(g_resizePipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    auto* pNotifier =
        new QSocketNotifier(g_resizePipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(pNotifier, &QSocketNotifier::activated, pNotifier, [onResize = std::move(onResize)] {
        // Several changes while a redraw ran are one redraw to the last size.
        unsigned char buf[64];
        while (::read(g_resizePipe[0], buf, sizeof buf) > 0) {
        }
        onResize();
    });
    struct sigaction sa
    {
    };
    sa.sa_handler = OnResizeSignal;
    sigemptyset(&sa.sa_mask);
    // A resize is no reason to cut a read of the terminal short.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &sa, nullptr);
}

static_assert(KIT_SIGNAL_HANGUP == SIGHUP && KIT_SIGNAL_INTERRUPT == SIGINT &&
              KIT_SIGNAL_BROKEN_PIPE == SIGPIPE && KIT_SIGNAL_TERMINATE == SIGTERM);

void KitIgnoreBrokenPipe()
{
    ::signal(SIGPIPE, SIG_IGN);
}

SConsoleFacts KitConsoleFacts()
{
    // A terminal outlives the program that runs in it: nothing flashes by.
    return {};
}

IMessageBoxes& KitSystemMessageBoxes()
{
    return *AfxGetMessageBoxes();
}

void KitSimulateConsoleCloseOn(const std::string&) {}
