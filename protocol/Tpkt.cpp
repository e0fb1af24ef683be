#include "protocol/Tpkt.h"

#include <cstdio>

void CTpktHdr::SetDefaults()
{
    m_pHdr[0] = TPKT_VERSION;
    m_pHdr[1] = 0;
    m_pHdr[2] = 0;
    m_pHdr[3] = static_cast<std::uint8_t>(TPKT_HDR_LEN);
}

void CTpktHdr::SetLength(unsigned nLength)
{
    m_pHdr[2] = static_cast<std::uint8_t>(nLength >> 8);
    m_pHdr[3] = static_cast<std::uint8_t>(nLength);
}

std::uint16_t CTpktHdr::GetLength() const
{
    return static_cast<std::uint16_t>((m_pHdr[2] << 8) | m_pHdr[3]);
}

bool CTpktHdr::IsValid() const
{
    return m_pHdr[0] == TPKT_VERSION && m_pHdr[1] == 0;
}

std::string DescribeBadTpktHeader(const std::uint8_t* pHdr)
{
    char sz[96];
    std::snprintf(sz, sizeof sz, "bad TPKT header: expected version 3 and reserved 0, got %02X %02X", pHdr[0],
                  pHdr[1]);
    return sz;
}

std::string DescribeBadTpktLength(int nLen, int nMax)
{
    char sz[96];
    if (nLen < static_cast<int>(TPKT_HDR_LEN))
        std::snprintf(sz, sizeof sz, "bad TPKT length %d: expected at least %zu", nLen, TPKT_HDR_LEN);
    else
        std::snprintf(sz, sizeof sz, "bad TPKT length %d: expected at most %d", nLen, nMax);
    return sz;
}
