#pragma once
// The Windows headers for the kit's Windows side. The headers that declare the
// kit's members named like the system's macros remove those macros themselves
// (kit/WinMacroGuard.h).

#include "kit/WinMacroGuard.h"

#include <ws2tcpip.h>

#include <string>
#include <string_view>

// The program keeps its text in UTF-8 (kit/UnicodeText.h); the system's W
// calls take UTF-16. The same conversion, in wchar_t, which is 16 bits here.
std::wstring KitWideFromUtf8(std::string_view strUtf8);
std::string KitUtf8FromWide(std::wstring_view strWide);
// Bytes in the system's ANSI code page (an announced name, kit/CodePage.h).
std::wstring KitWideFromCodePage(std::string_view strBytes);

// The full path the system makes of a path (GetFullPathNameW, of any length):
// the current folder before a relative one, "." and ".." resolved, '/' as
// '\', trailing dots and spaces dropped. Empty when it cannot.
std::wstring KitFullPathName(const std::wstring& strPath);

// A path as the system's W calls take it past MAX_PATH (260 characters): its
// full path, with \\?\ before it, or \\?\UNC\ for a share (\\server\share\...). A path
// already in the \\?\ or \\.\ form is taken as it stands. Empty for a path the
// system cannot take at all (empty, or with a NUL inside).
std::wstring KitLongPath(std::string_view strUtf8Path);

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (with the superscript digits ¹ ² ³ too),
// CONIN$ and CONOUT$: the system opens the device whatever folder and
// extension go with the name, and older systems ignore spaces before the dot.
// strName is one entry of a path, without its folder.
bool KitIsReservedDeviceName(std::wstring_view strName);

// Whether the system takes strName as one entry of a folder exactly as it
// stands: none of the characters it keeps out of names (control characters,
// \ / : * ? " < > |), no dot or space at the end (it would drop them), no
// device name. Judged on the UTF-16 name the system sees: in a double-byte
// code page a character's second byte may be the byte of '\' (0x5C).
bool KitIsPlainEntryName(std::wstring_view strName);

// For tests only: whether socket watches made from now on look for themselves
// under wine (the default), or, as on Windows, leave it to the system's
// notifications and the connect check (kit/win/SocketWatchWin.cpp).
void KitSetSelfPollUnderWine(bool bOn);
