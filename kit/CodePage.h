#pragma once
// The system's multibyte code page, in the two respects the program needs it.

#include <string>
#include <string_view>

// Whether a byte starts a two-byte character. On Linux the multibyte encoding
// is UTF-8, where this is never needed to keep a character's bytes together
// (none of them equals an ASCII byte), so it is always false there; on Windows
// it answers for the ANSI code page.
bool KitIsLeadByte(unsigned char c);

// UTF-8 text (the program's own literals) in the system's multibyte encoding,
// in which it keeps file names and the system's texts: unchanged on Linux,
// the ANSI code page on Windows (its nearest character where it has none).
std::string KitNativeFromUtf8(std::string_view strUtf8);
