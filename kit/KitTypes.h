#pragma once
// The few platform types and codes the rest of the program is written against.

#include <cstdint>

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// On Windows the system headers define these two as macros of the same value.
#ifndef WM_USER
constexpr UINT WM_USER = 0x0400;
#endif

// Error codes are the system's own (errno values on Linux, the system's error
// codes on Windows), except the one the callers test by name: a non-blocking
// operation that has not finished yet, which is the same everywhere.
#ifndef WSAEWOULDBLOCK
constexpr int WSAEWOULDBLOCK = 10035;
#endif
// A path that names something other than a regular file (a pipe, a device, a
// socket): neither system has an error of its own for that.
constexpr int ERROR_NOT_REGULAR_FILE = 10200;
// An open file whose size or times are no longer those it had when it was
// opened (CFile::CheckUnchanged): its readers cannot vouch for what they read.
constexpr int ERROR_FILE_CHANGED = 10202;
// The packet file is held by another opener (the lock, not a permission).
// Windows has this code of its own, with the text used for it everywhere.
#ifndef ERROR_SHARING_VIOLATION
#ifdef _WIN32
constexpr int ERROR_SHARING_VIOLATION = 32;
#else
constexpr int ERROR_SHARING_VIOLATION = 10201;
#endif
#endif
