#pragma once
// The questions rescue-send asks on the terminal (the reboot, for one MCU or
// a fleet) and the run's clock, which stands still while one is open: the
// whole program waits for the answer, so that time counts against no timeout.

#include <chrono>
#include <string>

// The run's clock: steady, less every moment a question was open.
std::chrono::steady_clock::time_point SendClockNow();

// English's yes always, and the language's own where it has one.
bool IsYes(const std::string& strAnswer);

// Prints strQuestion and [y/N] on standard error and reads a line from
// standard input; true for a yes. End of input, or an interrupt cutting the
// read short, is a No. With bPauseClock the time it was open is taken off
// SendClockNow().
bool AskOnTerminal(const std::string& strQuestion, bool bPauseClock);
