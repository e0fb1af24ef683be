/*
 * Feeds data to the native SHA-256 calls and returns the digest as lowercase hex. A failure at any
 * step sticks: later data is ignored and HexDigest gives an empty string.
 */
#include "kit/tool/Sha256.h"

#include "kit/tool/Sha256Native.h"

using namespace kit_native;

CSha256::CSha256() : m_hHash(Sha256Begin()) {}

CSha256::~CSha256()
{
    if (m_hHash)
        Sha256Free(m_hHash);
}

void CSha256::Add(const void* pData, std::size_t nCount)
{
    if (!m_hHash || m_bFailed)
        return;
    m_bFailed = !Sha256Add(m_hHash, pData, nCount);
}

std::string CSha256::HexDigest()
{
    std::uint8_t digest[SHA256_BYTES];
    if (!m_hHash || m_bFailed || !Sha256End(m_hHash, digest))
        return {};
    m_bFailed = true; // spent
    static constexpr char HEX[] = "0123456789abcdef";
    std::string strHex;
    for (const std::uint8_t b : digest) {
        // High four bits first: 0x3A becomes "3a".
        strHex += HEX[b >> 4];
        strHex += HEX[b & 0x0F];
    }
    return strHex;
}
