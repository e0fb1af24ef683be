#pragma once
// A packet file in memory for the sender's pure parts (slices, batches).

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "transfer/SliceSource.h"

// A file in memory, handed out in reads of at most nChunk bytes; read number
// nFailAt (counting from 0) fails with nError when set.
class CMemoryReader final : public IBlockReader
{
public:
    CMemoryReader(std::vector<std::uint8_t> bytes, std::size_t nChunk, int nFailAt = -1, int nError = EIO)
        : m_bytes(std::move(bytes)), m_nChunk(nChunk), m_nFailAt(nFailAt), m_nError(nError)
    {
    }
    std::int64_t Read(std::uint8_t* pBuf, std::size_t nCount) override
    {
        if (m_nReads++ == m_nFailAt) {
            m_nLastError = m_nError;
            return -1;
        }
        const std::size_t n = std::min({nCount, m_nChunk, m_bytes.size() - m_nPos});
        if (n > 0) // an empty file's buffer has no address to copy from
            std::memcpy(pBuf, m_bytes.data() + m_nPos, n);
        m_nPos += n;
        return static_cast<std::int64_t>(n);
    }
    int GetLastError() const override { return m_nLastError; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_nChunk;
    std::size_t m_nPos = 0;
    int m_nReads = 0;
    int m_nFailAt;
    int m_nError;
    int m_nLastError = 0;
};
