#pragma once
// The sender's batches: up to BATCH_MESSAGES data messages built one after
// the other into one buffer, so that they leave in one send. Each batch also
// keeps the slices it came from (what the progress counts) and where its
// payloads stand in the buffer (what a hasher reads). No I/O of its own: the
// slice source behind it is a file for the sender and memory for the tests.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "transfer/SendHasher.h"
#include "transfer/SliceSource.h"

class CSendBatch
{
public:
    static constexpr std::size_t BATCH_MESSAGES = 64;

    // nBuffers: the batches used in turn, so that a hasher can read the ones
    // that have gone while the next are built (1 without a hasher; at most
    // CSendHasher::BUFFERS).
    CSendBatch(CSliceSource& source, std::size_t nBuffers);

    // Builds the next batch in the next buffer, each message on the channel
    // as it stands when that message is built; it ends with the last message
    // or when the batch is full. False when the source failed: then nothing
    // of this batch may go out.
    bool Fill(const std::atomic<std::uint8_t>& nChannel);

    std::span<const std::uint8_t> Bytes() const { return {m_pBatch, m_nUsed}; }
    std::span<const SSlice> Slices() const { return {m_slices, m_nMessages}; }
    std::span<const CSendHasher::SPiece> Pieces() const { return {m_pieces, m_nMessages}; }
    // The batch holds the file's last message.
    bool IsLast() const { return m_nMessages > 0 && m_slices[m_nMessages - 1].bLast; }

private:
    CSliceSource& m_source;
    const std::size_t m_nBuffers;
    // Written before they are read: no need to clear them first.
    std::unique_ptr<std::uint8_t[]> m_buffers[CSendHasher::BUFFERS];
    std::size_t m_nNext = 0; // the buffer the next Fill uses
    std::uint8_t* m_pBatch = nullptr;
    std::size_t m_nUsed = 0;
    std::size_t m_nMessages = 0;
    SSlice m_slices[BATCH_MESSAGES];
    CSendHasher::SPiece m_pieces[BATCH_MESSAGES];
};
