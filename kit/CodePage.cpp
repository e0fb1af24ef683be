#include "kit/CodePage.h"

bool KitIsLeadByte(unsigned char)
{
    return false;
}
