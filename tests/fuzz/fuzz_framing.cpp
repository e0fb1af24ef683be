// libFuzzer's entry for the wire format alone (FuzzFraming.cpp).
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    return FuzzFraming({pData, nSize});
}
