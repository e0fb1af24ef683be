#include "protocol/Tpkt.h"

#include <cstdio>
#include <cstring>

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

CTpktFramer::EStatus CTpktFramer::Keep(int nOff, int nRem, EStatus status)
{
    if (nOff > 0 && nRem > 0)
        std::memmove(m_recvBuf, m_recvBuf + nOff, static_cast<std::size_t>(nRem));
    m_nRecvLen = nRem;
    return status;
}

CTpktFramer::EStatus CTpktFramer::Drop(std::string strWhy)
{
    m_nRecvLen = 0;
    m_strLastError = std::move(strWhy);
    return EStatus::Dropped;
}

std::string CTpktFramer::DescribeBadHeader(const std::uint8_t* pHdr)
{
    char sz[96];
    std::snprintf(sz, sizeof sz, "bad TPKT header: expected version 3 and reserved 0, got %02X %02X",
                  pHdr[0], pHdr[1]);
    return sz;
}

std::string CTpktFramer::DescribeBadLength(int nLen)
{
    char sz[96];
    if (nLen < static_cast<int>(TPKT_HDR_LEN))
        std::snprintf(sz, sizeof sz, "bad TPKT length %d: expected at least %zu", nLen, TPKT_HDR_LEN);
    else
        std::snprintf(sz, sizeof sz, "bad TPKT length %d: expected at most %d", nLen, BUF_LEN);
    return sz;
}
