#pragma once
// The system's multibyte (ANSI) code page, used only where the reference
// program's bytes are the contract: the name announced to the MCU. Everything
// else is UTF-8 (kit/UnicodeText.h). On Linux the multibyte encoding is UTF-8
// itself and the bytes are the text's own.

#include <string>
#include <string_view>

struct SCodePageText
{
    std::string strBytes;
    // Some character had no equivalent of its own in the code page and became
    // the system's default character ('?'); never a near one ("best fit", which
    // would make Ł an L, or U+FF3C a backslash).
    bool bReplaced = false;
};

// UTF-8 text in the system's multibyte code page, character by character.
SCodePageText KitCodePageFromUtf8(std::string_view strUtf8);
// Bytes of the code page as UTF-8, for showing them.
std::string KitUtf8FromCodePage(std::string_view strBytes);

// Whether a byte starts a two-byte character. On Linux never: no byte of a
// UTF-8 character equals an ASCII byte, so its bytes never need keeping
// together; on Windows it answers for the ANSI code page.
bool KitIsLeadByte(unsigned char c);

// The code page's number (1252, 932...), for messages; 65001 (UTF-8) on Linux.
unsigned KitCodePageNumber();
