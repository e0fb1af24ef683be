#pragma once
// The SHA-256 of a whole file, taken on a thread of its own with the kit's
// hash, so that the thread that asks (the dialog's GUI thread: a 2 GiB image
// takes seconds) never waits for the disk. It reads the file shared and lets
// go of it before it says it is done or has stopped: an owner that cancels it,
// or sees it done, may open the file exclusively at once. A file another
// opener holds is waited for, not failed: the previous transfer's socket may
// still have it. A read that will not return (a dead disk) is abandoned after
// a short wait, its lock given up where the system allows, so that a cancel
// never holds its owner for longer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kit/File.h"
#include "kit/Thread.h"

class CFileDigester
{
public:
    enum class EState
    {
        Idle,    // nothing asked, or cancelled
        Held,    // another opener holds the file; tried again until it lets go
        Hashing, // GetDone() of GetSize() bytes hashed
        Done,    // GetResult() has the digest
        Failed,  // GetResult() has the system's error
    };
    struct SResult
    {
        std::string strPath;
        std::string strSha256; // lower-case hex; "" when Failed
        SFileStamp stamp;      // the file's, when it was opened
        int nError = 0; // Failed: the system's error, or ERROR_FILE_CHANGED for a file that came up short
    };
    // SResult::nError when the system's hash would not compute the digest.
    static constexpr int DIGEST_FAILED = -1;

    CFileDigester();
    // Cancels a digest still being taken.
    ~CFileDigester();
    CFileDigester(const CFileDigester&) = delete;
    CFileDigester& operator=(const CFileDigester&) = delete;

    // Begins the digest of strPath, cancelling the one before.
    void Start(const std::string& strPath);
    // Stops the digest and waits for its thread, which has let go of the file
    // when this returns; one stuck in a read is abandoned after a short wait.
    // Nothing when none runs.
    void Cancel();

    EState GetState() const { return m_pShared->eState.load(std::memory_order_acquire); }
    bool IsTaking() const { return GetState() == EState::Held || GetState() == EState::Hashing; }
    const std::string& GetPath() const { return m_pShared->strPath; }
    std::uint64_t GetDone() const { return m_pShared->nDone.load(std::memory_order_relaxed); }
    std::uint64_t GetSize() const { return m_pShared->nSize.load(std::memory_order_relaxed); }
    // Once Done or Failed.
    SResult GetResult() const;

private:
    // What the thread touches: kept alive by the thread itself, so that one
    // abandoned in a read outlives its digester.
    struct SShared
    {
        std::string strPath; // written before the thread starts
        std::atomic<bool> bStop{false};
        std::atomic<EState> eState{EState::Idle};
        std::atomic<std::uint64_t> nDone{0};
        std::atomic<std::uint64_t> nSize{0};
        CFile file; // opened by the thread; unlocked by a cancel that abandons it
        mutable std::mutex mutex;
        SResult result; // under mutex
    };

    static unsigned Run(void* pShared);
    static void Take(SShared& shared);
    static void Finish(SShared& shared, SResult result, EState eState);

    std::shared_ptr<SShared> m_pShared;
    CKitThread m_thread;
};
