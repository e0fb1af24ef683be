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
