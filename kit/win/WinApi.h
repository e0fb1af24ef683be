#pragma once
// The Windows headers for the kit's Windows side. The headers that declare the
// kit's members named like the system's macros remove those macros themselves
// (kit/WinMacroGuard.h).

#include "kit/WinMacroGuard.h"

#include <ws2tcpip.h>

#include <string>
#include <string_view>

// The program keeps its strings in the system's ANSI code page, as the
// platform's narrow interfaces do; the system's own calls take UTF-16.
std::wstring KitWideFromAnsi(std::string_view str);
std::string KitAnsiFromWide(std::wstring_view str);

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (with the superscript digits 1-3 of code
// page 1252 too), CONIN$ and CONOUT$: the system opens the device whatever
// folder and extension go with the name, and older systems ignore spaces
// before the dot. strName is one entry of a path, without its folder.
bool KitIsReservedDeviceName(std::string_view strName);
