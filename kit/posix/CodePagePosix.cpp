#include "kit/CodePage.h"

bool KitIsLeadByte(unsigned char)
{
    return false;
}

std::string KitNativeFromUtf8(std::string_view strUtf8)
{
    return std::string(strUtf8);
}
