#pragma once
// What a command-line tool needs from the terminal it runs in: whether a
// standard stream is one, how wide it is, and the interrupt keys delivered as
// an ordinary event on the event loop's thread rather than ending the process.

#include <functional>

enum class EStdStream
{
    In = 0,
    Out = 1,
    Err = 2,
};

bool KitIsTerminal(EStdStream stream);
// The terminal's width in columns, or 0 when the stream is no terminal or the
// width is unknown.
int KitTerminalColumns(EStdStream stream);
// Its height in lines, or 0 likewise.
int KitTerminalRows(EStdStream stream);

// From now on SIGINT and SIGTERM call onInterrupt(signal number) from Qt's event
// loop on the calling thread. A read from the terminal that is waiting when the
// key is pressed returns early (no restart), so a question cannot hold up the stop.
void KitCatchInterrupts(std::function<void(int nSignal)> onInterrupt);
