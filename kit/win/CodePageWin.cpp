#include "kit/CodePage.h"

#include "kit/win/WinApi.h"

bool KitIsLeadByte(unsigned char c)
{
    return ::IsDBCSLeadByte(c) != FALSE;
}
