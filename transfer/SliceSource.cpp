#include "transfer/SliceSource.h"

#include <algorithm>
#include <cstring>

std::int64_t CFileBlockReader::Read(std::uint8_t* pBuf, std::size_t nCount)
{
    if (m_nPosition >= m_nLimit)
        return 0;
    nCount = static_cast<std::size_t>(std::min<std::uint64_t>(nCount, m_nLimit - m_nPosition));
    std::size_t nRead = 0;
    if (const int nError = m_file.ReadAt(m_nPosition, pBuf, nCount, nRead)) {
        m_nLastError = nError;
        return -1;
    }
    m_nPosition += nRead;
    return static_cast<std::int64_t>(nRead);
}

CSliceSource::CSliceSource(IBlockReader& reader, std::uint64_t nFileSize, std::size_t nBlockSize)
    : m_reader(reader), m_nFileSize(nFileSize), m_nBlockSize(std::max(nBlockSize, MSG_DATA_MAX_PAYLOAD)),
      m_pBlock(std::make_unique_for_overwrite<std::uint8_t[]>(m_nBlockSize))
{
}

bool CSliceSource::Refill()
{
    std::memmove(m_pBlock.get(), m_pBlock.get() + m_nBlockPos, m_nBlockLen - m_nBlockPos);
    m_nBlockLen -= m_nBlockPos;
    m_nBlockPos = 0;
    while (m_nBlockLen < m_nBlockSize) {
        const std::int64_t nRead = m_reader.Read(m_pBlock.get() + m_nBlockLen, m_nBlockSize - m_nBlockLen);
        if (nRead < 0) {
            m_eFailure = ESliceFailure::ReadFailed;
            m_nReadError = m_reader.GetLastError();
            return false;
        }
        if (nRead == 0) {
            m_bEof = true;
            break;
        }
        m_nBlockLen += static_cast<std::size_t>(nRead);
        m_nFileRead += static_cast<std::uint64_t>(nRead);
    }
    return true;
}

bool CSliceSource::Next(SSlice& slice)
{
    if (m_bDone || m_eFailure != ESliceFailure::None)
        return false;
    if (m_nBlockLen - m_nBlockPos < MSG_DATA_MAX_PAYLOAD && !m_bEof && !Refill())
        return false;

    const std::size_t n = std::min(MSG_DATA_MAX_PAYLOAD, m_nBlockLen - m_nBlockPos);
    slice.payload = std::span<const std::uint8_t>(m_pBlock.get() + m_nBlockPos, n);
    m_nBlockPos += n;
    m_nPayloadSent += n;
    slice.nPayloadSent = m_nPayloadSent;

    const std::size_t nMessageLen = n + MSG_DATA_HDR_LEN;
    slice.bLast = nMessageLen < LAST_MESSAGE_BELOW;
    if (slice.bLast) {
        m_bDone = true;
        slice.nMessageBytes = m_nMessageBytes;
        if (m_nFileRead < m_nFileSize) {
            m_eFailure = ESliceFailure::ShortFile;
            return false;
        }
        slice.nBarValue = PROGRESS_SCALE;
        return true;
    }
    m_nMessageBytes += nMessageLen;
    slice.nMessageBytes = m_nMessageBytes;
    const std::uint64_t nValue =
        m_nFileSize ? m_nMessageBytes * PROGRESS_SCALE / m_nFileSize : PROGRESS_SCALE;
    // The bar takes the low 32 bits, as the notification carries them.
    slice.nBarValue = static_cast<std::uint32_t>(nValue);
    return true;
}
