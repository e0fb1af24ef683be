#pragma once
// The system's multibyte code page, in the one respect the program needs it:
// whether a byte starts a two-byte character.

// On Linux the multibyte encoding is UTF-8, where this is never needed to keep
// a character's bytes together (none of them equals an ASCII byte), so it is
// always false there; on Windows it answers for the ANSI code page.
bool KitIsLeadByte(unsigned char c);
