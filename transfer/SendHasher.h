#pragma once
// The SHA-256 of what a sender has sent, taken on a thread of its own a few
// batches behind the sender: hashing runs while the next batches are built
// and sent, so it costs a transfer next to nothing even where the link is
// about as fast as the hash. The sender hands over each batch once all of it
// has gone, and builds the next ones in other buffers (BUFFERS in turn).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "kit/Sha256.h"

class CSendHasher
{
public:
    // The sender's batch buffers, used in turn: a buffer is hashed, at the
    // latest, by the time its turn comes round again. More than two, so that
    // neither side waits for the other's every batch.
    static constexpr std::size_t BUFFERS = 4;

    // Starts the hashing thread; where none can be started, Add hashes at once.
    CSendHasher();
    // Ends the thread, once it has hashed what it was given.
    ~CSendHasher();
    CSendHasher(const CSendHasher&) = delete;
    CSendHasher& operator=(const CSendHasher&) = delete;

    // One piece of a batch: nLen bytes at pData.
    struct SPiece
    {
        const std::uint8_t* pData;
        std::size_t nLen;
    };
    // The payloads of a batch that has gone, in order. Returns once the buffer
    // of the batch BUFFERS - 1 before this one is hashed, so that the sender
    // can build the next batch in it; the bytes of the others must stay as
    // they are until then.
    void Add(std::span<const SPiece> pieces);

    struct SResult
    {
        std::uint64_t nBytes = 0;
        std::optional<CSha256::CDigest> digest; // none when the system could not hash
    };
    // Waits for the last batch; the hasher takes nothing afterwards. Again
    // later, the same result.
    SResult Finish();

private:
    void Run();
    void Hash(std::span<const SPiece> pieces);

    CSha256 m_hash;
    std::uint64_t m_nBytes = 0; // hashed so far; the hashing thread's while it runs
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<SPiece>> m_jobs; // batches not yet hashed, the one in hand first
    bool m_bQuit = false;
    bool m_bFinished = false;
    SResult m_result;
    std::thread m_thread;
};
