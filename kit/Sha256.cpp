#include "kit/Sha256.h"

#include <algorithm>
#include <tuple>

#include "kit/Sha256Native.h"

using namespace kit_native;

static_assert(SHA256_BYTES == std::tuple_size_v<CSha256::CDigest>);

CSha256::CSha256() : m_hHash(Sha256Begin()) {}

CSha256::~CSha256()
{
    if (m_hHash)
        Sha256Free(m_hHash);
}

void CSha256::Add(const void* pData, std::size_t nLen)
{
    if (!m_hHash || m_bFailed || nLen == 0)
        return;
    m_bFailed = !Sha256Add(m_hHash, pData, nLen);
}

std::optional<CSha256::CDigest> CSha256::Finish()
{
    std::uint8_t digest[SHA256_BYTES];
    if (!m_hHash || m_bFailed || !Sha256End(m_hHash, digest)) {
        m_bFailed = true;
        return std::nullopt;
    }
    m_bFailed = true; // spent
    CDigest out;
    std::copy(std::begin(digest), std::end(digest), out.begin());
    return out;
}

std::string CSha256::HexDigest()
{
    const std::optional<CDigest> digest = Finish();
    return digest ? Hex(*digest) : std::string();
}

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
