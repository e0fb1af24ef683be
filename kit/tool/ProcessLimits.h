#pragma once
// The process's own limits as a terminal tool sees them: how many files it may
// have open, and how many it has open now.

#include <cstdint>

struct SOpenFileLimit
{
    std::uint64_t nSoft; // in force
    std::uint64_t nHard; // the most an unprivileged process may raise it to
};

// Raises the soft limit on open files as far as the hard limit allows and
// returns the limits in force afterwards. Many systems start programs with a
// soft limit far below the hard one, which a fleet of connections outgrows.
SOpenFileLimit KitRaiseOpenFileLimit();

// The descriptors this process has open right now, or -1 when that cannot be
// known.
int KitCountOpenFiles();
