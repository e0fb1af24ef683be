#include "kit/Sha256.h"

std::string CSha256::Hex(const CDigest& digest)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string str;
    str.reserve(digest.size() * 2);
    for (const std::uint8_t nByte : digest) {
        str += DIGITS[nByte >> 4];
        str += DIGITS[nByte & 0x0F];
    }
    return str;
}
