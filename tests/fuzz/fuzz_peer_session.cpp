// libFuzzer's entry for the simulated MCU's request parser (FuzzPeerSession.cpp).
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    return FuzzPeerSession({pData, nSize});
}
