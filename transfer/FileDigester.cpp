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
// The system would not compute the digest.
constexpr int DIGEST_FAILED = CFileDigester::DIGEST_FAILED;
} // namespace

CFileDigester::~CFileDigester()
{
    Cancel();
}

void CFileDigester::Start(const std::string& strPath)
{
    Cancel();
    m_strPath = strPath;
    m_bStop.store(false);
    m_nDone.store(0, std::memory_order_relaxed);
    m_nSize.store(0, std::memory_order_relaxed);
    m_eState.store(EState::Hashing, std::memory_order_release);
    int nError = 0;
    if (!m_thread.Begin(&CFileDigester::Run, this, &nError))
        Finish({strPath, {}, {}, nError}, EState::Failed);
}

void CFileDigester::Cancel()
{
    m_bStop.store(true);
    if (m_thread.WasStarted())
        m_thread.Join();
    if (IsTaking())
        m_eState.store(EState::Idle, std::memory_order_release);
}

CFileDigester::SResult CFileDigester::GetResult() const
{
    const std::lock_guard lock(m_mutex);
    return m_result;
}

unsigned CFileDigester::Run(void* pThis)
{
    static_cast<CFileDigester*>(pThis)->Take();
    return 0;
}

void CFileDigester::Finish(SResult result, EState eState)
{
    {
        const std::lock_guard lock(m_mutex);
        m_result = std::move(result);
    }
    m_eState.store(eState, std::memory_order_release);
}

void CFileDigester::Take()
{
    SResult result{m_strPath, {}, {}, 0};
    std::string strDigest;
    {
        CFile file;
        while (!file.OpenReadShared(m_strPath)) {
            if (file.GetLastError() != ERROR_SHARING_VIOLATION) {
                result.nError = file.GetLastError();
                Finish(std::move(result), EState::Failed);
                return;
            }
            m_eState.store(EState::Held, std::memory_order_release);
            std::this_thread::sleep_for(HELD_RETRY);
            if (m_bStop.load())
                return;
        }
        m_eState.store(EState::Hashing, std::memory_order_release);
        result.stamp = file.GetStampAtOpen();
        const std::uint64_t nSize = file.GetLength();
        m_nSize.store(nSize, std::memory_order_relaxed);
        CSha256 hash;
        const auto pBlock = std::make_unique_for_overwrite<char[]>(DIGEST_BLOCK);
        for (std::uint64_t nPos = 0; nPos < nSize;) {
            if (m_bStop.load())
                return;
            const auto nAsk = static_cast<std::size_t>(std::min<std::uint64_t>(DIGEST_BLOCK, nSize - nPos));
            std::size_t nRead = 0;
            if (const int nError = file.ReadAt(nPos, pBlock.get(), nAsk, nRead); nError != 0 || nRead == 0) {
                result.nError = nError != 0 ? nError : ERROR_FILE_CHANGED;
                break;
            }
            hash.Add(pBlock.get(), nRead);
            nPos += nRead;
            m_nDone.store(nPos, std::memory_order_relaxed);
        }
        if (result.nError == 0) {
            strDigest = hash.HexDigest();
            if (strDigest.empty())
                result.nError = DIGEST_FAILED;
        }
        // The file closes here, before anyone hears that the digest is done.
    }
    result.strSha256 = strDigest;
    const EState eEnd = result.nError == 0 ? EState::Done : EState::Failed;
    Finish(std::move(result), eEnd);
}
