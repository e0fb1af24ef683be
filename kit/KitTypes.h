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
