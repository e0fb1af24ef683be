#pragma once
// The few platform types and codes the rest of the program is written against.

#include <cstdint>

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_USER = 0x0400;

// Error codes are the system's own (errno values), except the one the callers
// test by name: a non-blocking operation that has not finished yet.
constexpr int WSAEWOULDBLOCK = 10035;
// A path that names something other than a regular file (a pipe, a device, a
// socket): the system has no error of its own for that.
constexpr int ERROR_NOT_REGULAR_FILE = 10200;
// The packet file is held by another opener (the lock, not a permission).
constexpr int ERROR_SHARING_VIOLATION = 10201;
