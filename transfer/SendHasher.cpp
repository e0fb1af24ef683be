#include "transfer/SendHasher.h"

#include <system_error>

CSendHasher::CSendHasher()
{
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // Hashed on the sender's thread then: slower, never wrong.
    }
}

CSendHasher::~CSendHasher()
{
    Finish();
}

void CSendHasher::Hash(std::span<const SPiece> pieces)
{
    for (const SPiece& piece : pieces) {
        m_hash.Add(piece.pData, piece.nLen);
        m_nBytes += piece.nLen;
    }
}

void CSendHasher::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_jobs.empty() || m_bQuit; });
        if (m_jobs.empty())
            return;
        // The batch in hand stays first until it is hashed: the sender counts
        // it as not yet free.
        const std::vector<SPiece>& job = m_jobs.front();
        lock.unlock();
        Hash(job);
        lock.lock();
        m_jobs.pop_front();
        m_changed.notify_all();
    }
}

void CSendHasher::Add(std::span<const SPiece> pieces)
{
    if (!m_thread.joinable()) {
        Hash(pieces);
        return;
    }
    std::unique_lock lock(m_mutex);
    m_jobs.emplace_back(pieces.begin(), pieces.end());
    m_changed.notify_all();
    // The next batch goes into the buffer of the oldest batch still listed
    // once this many are.
    m_changed.wait(lock, [this] { return m_jobs.size() < BUFFERS; });
}

CSendHasher::SResult CSendHasher::Finish()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_bQuit = true;
            m_changed.notify_all();
        }
        // The thread hashes the batches still listed before it ends.
        m_thread.join();
    }
    if (!m_bFinished) {
        m_bFinished = true;
        m_result = SResult{m_nBytes, m_hash.Finish()};
    }
    return m_result;
}
