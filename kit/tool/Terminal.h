#pragma once
// What a command-line tool needs from the terminal it runs in: whether a
// standard stream is one, how wide it is, its control sequences, and the
// interrupt keys delivered as an ordinary event on the event loop's thread
// rather than ending the process.

#include <functional>
#include <string>

#include "kit/StdStreams.h"

bool KitIsTerminal(EStdStream stream);
// The terminal's width in columns, or 0 when the stream is no terminal or the
// width is unknown.
int KitTerminalColumns(EStdStream stream);
// Its height in lines, or 0 likewise.
int KitTerminalRows(EStdStream stream);
// Makes the terminal act on control sequences (moving the cursor, erasing
// lines) written to the stream: on Linux every terminal does; a Windows
// console does once its virtual-terminal processing is on, which this turns on
// until the program ends. False where the stream is no terminal or the
// sequences would show as text (an older console): write plain lines there.
bool KitUseTerminalControls(EStdStream stream);

// From now on SIGINT, SIGTERM and SIGHUP (the terminal or the SSH session
// gone) call onInterrupt(signal number) from Qt's event loop on the calling
// thread. A read from the terminal that is waiting when the
// key is pressed returns early (no restart), so a question cannot hold up the stop.
// On Windows Ctrl-C and Ctrl-Break are SIGINT; the console window closing (or
// the user logging off, the system shutting down) is SIGTERM, and the system
// is held off for a few seconds, as long as it allows, so that the program can
// stop, print its summary and end with its own status.
void KitCatchInterrupts(std::function<void(int nSignal)> onInterrupt);

// For tests, which cannot close a console window: once the interrupts are
// caught and the named event (a Windows event object) is set, the console's
// handler runs as the system runs it for a closing window, and the process
// ends as the system ends it when the handler returns. Elsewhere nothing.
void KitSimulateConsoleCloseOn(const std::string& strEvent);

// From now on onResize is called from Qt's event loop on the calling thread
// after the terminal of stream has changed its size (the window was resized),
// so that what is drawn in place can be drawn again to the new width. Linux
// tells it with SIGWINCH; a Windows console tells nothing a program without a
// window could wait for, so its screen buffer is looked at a few times a second.
void KitWatchTerminalSize(EStdStream stream, std::function<void()> onResize);

// The numbers of the signals a tool reports in its exit status (128 plus the
// number), the same on every system. Windows raises neither a hang-up nor a
// broken pipe; its Ctrl-C is an interrupt, its console closing a termination.
constexpr int KIT_SIGNAL_HANGUP = 1;
constexpr int KIT_SIGNAL_INTERRUPT = 2;
constexpr int KIT_SIGNAL_BROKEN_PIPE = 13;
constexpr int KIT_SIGNAL_TERMINATE = 15;

// A write to a pipe whose reader has gone fails with an error from now on,
// instead of ending the process unannounced (SIGPIPE), so that the tool can
// finish its record elsewhere. Windows has no such signal: nothing to do.
void KitIgnoreBrokenPipe();
