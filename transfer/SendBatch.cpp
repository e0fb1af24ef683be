#include "transfer/SendBatch.h"

#include <cstring>

#include "protocol/Messages.h"

CSendBatch::CSendBatch(CSliceSource& source, std::size_t nBuffers) : m_source(source), m_nBuffers(nBuffers)
{
    for (std::size_t i = 0; i < m_nBuffers; ++i)
        m_buffers[i] = std::make_unique_for_overwrite<std::uint8_t[]>(BATCH_MESSAGES * MSG_DATA_MAX_LEN);
}

bool CSendBatch::Fill(const std::atomic<std::uint8_t>& nChannel)
{
    m_pBatch = m_buffers[m_nNext].get();
    m_nNext = (m_nNext + 1) % m_nBuffers;
    m_nUsed = 0;
    m_nMessages = 0;
    bool bLast = false;
    while (m_nMessages < BATCH_MESSAGES && !bLast) {
        SSlice& slice = m_slices[m_nMessages];
        if (!m_source.Next(slice))
            return false;
        std::uint8_t* const pMessage = m_pBatch + m_nUsed;
        BuildDataHeader(pMessage, nChannel, slice.payload.size());
        std::memcpy(pMessage + MSG_DATA_HDR_LEN, slice.payload.data(), slice.payload.size());
        m_pieces[m_nMessages] = {pMessage + MSG_DATA_HDR_LEN, slice.payload.size()};
        m_nUsed += MSG_DATA_HDR_LEN + slice.payload.size();
        bLast = slice.bLast;
        ++m_nMessages;
    }
    return true;
}
