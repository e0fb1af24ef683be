#pragma once
// Cuts a packet file into the payloads of its data messages, with no I/O of its
// own: the reader behind it is a file for the sender and memory for the tests.
// It decides which message is the last and what progress value each message
// reports, and notices a file that ends before its size at open.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "kit/File.h"
#include "protocol/Messages.h"
#include "transfer/TransferProgress.h"

class IBlockReader
{
public:
    virtual ~IBlockReader() = default;
    // Up to nCount bytes; 0 at the end; -1 on error, with GetLastError().
    virtual std::int64_t Read(std::uint8_t* pBuf, std::size_t nCount) = 0;
    virtual int GetLastError() const = 0;
};

// A file from its start, by position, so that several readers can share one
// open file; it ends at nLimit bytes, or where the file ends if sooner.
class CFileBlockReader final : public IBlockReader
{
public:
    static constexpr std::uint64_t NO_LIMIT = UINT64_MAX;
    explicit CFileBlockReader(const CFile& file, std::uint64_t nLimit = NO_LIMIT)
        : m_file(file), m_nLimit(nLimit)
    {
    }
    std::int64_t Read(std::uint8_t* pBuf, std::size_t nCount) override;
    int GetLastError() const override { return m_nLastError; }

private:
    const CFile& m_file;
    const std::uint64_t m_nLimit;
    std::uint64_t m_nPosition = 0;
    int m_nLastError = 0;
};

// A data message shorter than this, counted whole with its header, is the last
// one. The threshold is the message length, not the payload's: a last slice of
// 1018 to 1024 bytes is therefore followed by an empty message.
constexpr std::size_t LAST_MESSAGE_BELOW = 1024;

struct SSlice
{
    std::span<const std::uint8_t> payload; // valid until the next call of Next
    bool bLast = false;
    // The bar's value after this message: whole messages, header bytes included,
    // against the size at open; exactly PROGRESS_SCALE for the last.
    std::uint32_t nBarValue = 0;
    std::uint64_t nPayloadSent = 0; // file bytes in this and every earlier slice
    // What the bar counts: whole messages before the last, headers included.
    std::uint64_t nMessageBytes = 0;
};

enum class ESliceFailure
{
    None,
    ReadFailed, // GetReadError() holds the reader's error
    ShortFile,  // the file ended before its size at open
};

class CSliceSource
{
public:
    // The file is read in blocks of nBlockSize (at least one full payload).
    CSliceSource(IBlockReader& reader, std::uint64_t nFileSize, std::size_t nBlockSize = 64 * 1024);

    // The next message's slice; false once the last one was handed out or on a
    // failure (GetFailure). A truncated file never yields a last slice, so it
    // can never be announced as complete.
    bool Next(SSlice& slice);
    ESliceFailure GetFailure() const { return m_eFailure; }
    int GetReadError() const { return m_nReadError; }

private:
    bool Refill();

    IBlockReader& m_reader;
    const std::uint64_t m_nFileSize;
    const std::size_t m_nBlockSize;
    std::unique_ptr<std::uint8_t[]> m_pBlock;
    std::size_t m_nBlockLen = 0;
    std::size_t m_nBlockPos = 0;
    bool m_bEof = false;
    bool m_bDone = false;
    std::uint64_t m_nFileRead = 0;
    std::uint64_t m_nMessageBytes = 0; // whole messages, as the bar counts them
    std::uint64_t m_nPayloadSent = 0;
    ESliceFailure m_eFailure = ESliceFailure::None;
    int m_nReadError = 0;
};
