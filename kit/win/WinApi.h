#pragma once
// The Windows headers for the kit's Windows side, in the one order that works
// (Winsock 2 before windows.h), without the macros that would rename the kit's
// own members of the same names.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#undef SendMessage
#undef PostMessage
#undef MessageBox

#include <string>
#include <string_view>

// The program keeps its strings in the system's ANSI code page, as the
// platform's narrow interfaces do; the system's own calls take UTF-16.
std::wstring KitWideFromAnsi(std::string_view str);
std::string KitAnsiFromWide(std::wstring_view str);
