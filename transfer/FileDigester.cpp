#include "FileDigester.h"

#include <chrono>
#include <memory>
#include <thread>

#include "kit/KitTypes.h"
#include "kit/Sha256.h"

namespace {
// Large enough that the reads cost nothing beside the hash, small enough that
// a cancel is seen within a millisecond or two.
constexpr std::size_t DIGEST_BLOCK = 1u << 20;
// A holder is looked for this often: its release comes with no signal to wait for.
constexpr std::chrono::milliseconds HELD_RETRY{50};
// A cancel waits this long for a read before it abandons the thread; a read
// of a healthy disk takes milliseconds.
constexpr std::chrono::milliseconds STOP_WAIT{2000};
constexpr std::chrono::milliseconds STOP_LOOK{1};
} // namespace

CFileDigester::CFileDigester() : m_pShared(std::make_shared<SShared>()) {}

CFileDigester::~CFileDigester()
{
    Cancel();
}

void CFileDigester::Start(const std::string& strPath)
{
    Cancel();
    m_pShared->strPath = strPath;
    m_pShared->eState.store(EState::Hashing, std::memory_order_release);
    // The thread's own share of what it touches, released as it ends.
    auto* pShare = new std::shared_ptr<SShared>(m_pShared);
    int nError = 0;
    if (!m_thread.Begin(&CFileDigester::Run, pShare, &nError)) {
        delete pShare;
        Finish(*m_pShared, {strPath, {}, {}, nError}, EState::Failed);
    }
}

void CFileDigester::Cancel()
{
    m_pShared->bStop.store(true);
    if (m_thread.WasStarted()) {
        const auto tGiveUp = std::chrono::steady_clock::now() + STOP_WAIT;
        while (!m_thread.HasEnded() && std::chrono::steady_clock::now() < tGiveUp)
            std::this_thread::sleep_for(STOP_LOOK);
        if (m_thread.HasEnded()) {
            m_thread.Join();
        } else {
            // Stuck in a read: left to end on its own, holding no lock where
            // the system lets one go, so that Send can still open the file.
            if (m_pShared->eState.load(std::memory_order_acquire) == EState::Hashing)
                m_pShared->file.Unlock();
            m_thread.Detach();
        }
    }
    const EState eState = GetState();
    const bool bKeep = eState == EState::Done || eState == EState::Failed;
    // The next digest starts afresh; an abandoned thread keeps its own.
    auto pNext = std::make_shared<SShared>();
    if (bKeep) {
        pNext->strPath = m_pShared->strPath;
        pNext->result = GetResult();
        pNext->eState.store(eState, std::memory_order_release);
    }
    m_pShared = std::move(pNext);
}

CFileDigester::SResult CFileDigester::GetResult() const
{
    const std::lock_guard lock(m_pShared->mutex);
    return m_pShared->result;
}

unsigned CFileDigester::Run(void* pShare)
{
    const std::unique_ptr<std::shared_ptr<SShared>> pShared(static_cast<std::shared_ptr<SShared>*>(pShare));
    Take(**pShared);
    return 0;
}

void CFileDigester::Finish(SShared& shared, SResult result, EState eState)
{
    {
        const std::lock_guard lock(shared.mutex);
        shared.result = std::move(result);
    }
    shared.eState.store(eState, std::memory_order_release);
}

void CFileDigester::Take(SShared& shared)
{
    SResult result{shared.strPath, {}, {}, 0};
    CFile& file = shared.file;
    while (!file.OpenReadShared(shared.strPath)) {
        if (file.GetLastError() != ERROR_SHARING_VIOLATION) {
            result.nError = file.GetLastError();
            Finish(shared, std::move(result), EState::Failed);
            return;
        }
        shared.eState.store(EState::Held, std::memory_order_release);
        std::this_thread::sleep_for(HELD_RETRY);
        if (shared.bStop.load())
            return;
    }
    shared.eState.store(EState::Hashing, std::memory_order_release);
    result.stamp = file.GetStampAtOpen();
    const std::uint64_t nSize = file.GetLength();
    shared.nSize.store(nSize, std::memory_order_relaxed);
    CSha256 hash;
    const auto pBlock = std::make_unique_for_overwrite<char[]>(DIGEST_BLOCK);
    for (std::uint64_t nPos = 0; nPos < nSize;) {
        if (shared.bStop.load()) {
            file.Close();
            return;
        }
        const auto nAsk = static_cast<std::size_t>(std::min<std::uint64_t>(DIGEST_BLOCK, nSize - nPos));
        std::size_t nRead = 0;
        if (const int nError = file.ReadAt(nPos, pBlock.get(), nAsk, nRead); nError != 0 || nRead == 0) {
            result.nError = nError != 0 ? nError : ERROR_FILE_CHANGED;
            break;
        }
        hash.Add(pBlock.get(), nRead);
        nPos += nRead;
        shared.nDone.store(nPos, std::memory_order_relaxed);
    }
    if (result.nError == 0) {
        result.strSha256 = hash.HexDigest();
        if (result.strSha256.empty())
            result.nError = DIGEST_FAILED;
    }
    // Closed before anyone hears that the digest is done.
    file.Close();
    const EState eEnd = result.nError == 0 ? EState::Done : EState::Failed;
    Finish(shared, std::move(result), eEnd);
}
