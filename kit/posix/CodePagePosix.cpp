#include "kit/CodePage.h"

#include "kit/UnicodeText.h"

SCodePageText KitCodePageFromUtf8(std::string_view strUtf8)
{
    return {std::string(strUtf8), false};
}

std::string KitUtf8FromCodePage(std::string_view strBytes)
{
    // For showing: a character cut short (a name cut to its field) shows as U+FFFD.
    return KitUtf8FromUtf16(KitUtf16FromUtf8(strBytes));
}

bool KitIsLeadByte(unsigned char)
{
    return false;
}

unsigned KitCodePageNumber()
{
    return 65001;
}
