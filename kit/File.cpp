#include "kit/File.h"

#include <atomic>
#include <map>
#include <mutex>

#include "kit/Fault.h"
#include "kit/FileNative.h"
#include "kit/KitTypes.h"

// The packet file's rules, the same on every system; the system calls are
// behind kit/FileNative.h.

using namespace kit_native;

namespace {
using CFileKey = std::pair<std::uint64_t, std::uint64_t>; // volume, file index

// One lock per file for the whole process, held by a handle of its own so
// that it lasts until the last of the process's openers has closed.
struct SSharedLock
{
    FileHandle hHolder;
    int nUsers;
};

std::atomic<bool> g_bShareLocks{false};
std::mutex g_sharedLocksMutex;
std::map<CFileKey, SSharedLock> g_sharedLocks;

// The probe's own handle, where it was not taken over, goes with it.
struct CProbe : SFileProbe
{
    CProbe() = default;
    CProbe(const CProbe&) = delete;
    CProbe& operator=(const CProbe&) = delete;
    ~CProbe()
    {
        if (hOpen != INVALID_FILE_HANDLE)
            FileClose(hOpen);
    }
};

int OpenShared(const std::string& strPath, SFileProbe& probe, const CFileKey& key, FileHandle& hFile)
{
    std::lock_guard lock(g_sharedLocksMutex);
    if (auto it = g_sharedLocks.find(key); it != g_sharedLocks.end()) {
        if (const int nError = FileOpenJoined(probe, it->second.hHolder, hFile))
            return nError;
        ++it->second.nUsers;
        return 0;
    }
    if (const int nError = FileOpenLocked(strPath, probe, hFile))
        return nError;
    FileHandle hHolder = INVALID_FILE_HANDLE;
    if (const int nError = FileDuplicate(hFile, hHolder)) {
        FileClose(hFile);
        hFile = INVALID_FILE_HANDLE;
        return nError;
    }
    g_sharedLocks.emplace(key, SSharedLock{hHolder, 1});
    return 0;
}

void ReleaseSharedLock(const CFileKey& key)
{
    std::lock_guard lock(g_sharedLocksMutex);
    auto it = g_sharedLocks.find(key);
    if (it != g_sharedLocks.end() && --it->second.nUsers == 0) {
        FileClose(it->second.hHolder);
        g_sharedLocks.erase(it);
    }
}
} // namespace

CFile::~CFile()
{
    Close();
}

void CFile::ShareLocksInProcess()
{
    g_bShareLocks = true;
}

bool CFile::OpenReadExclusive(const std::string& strPath)
{
    Close();
    int nFault;
    if (KitTakeFault(EFaultPoint::Open, nFault))
        return m_nLastError = nFault, false;
    CProbe probe;
    if (const int nError = FileProbe(strPath, probe))
        return m_nLastError = nError, false;
    if (probe.eKind == EFileKind::Directory)
        return m_nLastError = FILE_FACTS.nIsDirectory, false;
    // A pipe or a device shares its stream between readers: several senders on
    // one FIFO would each get part of it, and each MCU a corrupt image.
    if (probe.eKind != EFileKind::Regular)
        return m_nLastError = ERROR_NOT_REGULAR_FILE, false;

    const CFileKey key{probe.nVolume, probe.nIndex};
    const bool bShare = g_bShareLocks;
    FileHandle hFile = INVALID_FILE_HANDLE;
    const int nError =
        bShare ? OpenShared(strPath, probe, key, hFile) : FileOpenLocked(strPath, probe, hFile);
    if (nError)
        return m_nLastError = nError, false;
    m_hFile = hFile;
    m_bSharedLock = bShare;
    m_nDevice = key.first;
    m_nInode = key.second;
    m_nPosition = 0;
    if (const int nLengthError = FileLength(hFile, m_nLength)) {
        Close();
        return m_nLastError = nLengthError, false;
    }
    return true;
}

std::int64_t CFile::Read(void* pBuf, std::size_t nCount)
{
    int nFault;
    if (KitTakeFault(EFaultPoint::Read, nFault))
        return m_nLastError = nFault, -1;
    if (KitTakeFault(EFaultPoint::Hang, nFault))
        KitHang();
    if (m_hFile == INVALID_FILE_HANDLE)
        return m_nLastError = FILE_FACTS.nNotOpen, -1;
    // Positional: openers of one process that share a handle never disturb
    // each other.
    std::size_t nRead = 0;
    if (const int nError = FileRead(m_hFile, m_nPosition, pBuf, nCount, nRead))
        return m_nLastError = nError, -1;
    m_nPosition += nRead;
    return static_cast<std::int64_t>(nRead);
}

void CFile::Close()
{
    if (m_hFile == INVALID_FILE_HANDLE)
        return;
    FileClose(m_hFile); // also drops the lock, unless the process shares it
    m_hFile = INVALID_FILE_HANDLE;
    if (m_bSharedLock)
        ReleaseSharedLock({m_nDevice, m_nInode});
    m_bSharedLock = false;
}

void CFile::Unlock()
{
    // Where a lock lasts as long as its handle, a reader that cannot be
    // stopped still uses it: the file stays locked until that read returns
    // and the file is closed.
    if (m_hFile == INVALID_FILE_HANDLE || !FILE_FACTS.bUnlockKeepsOpen)
        return;
    if (m_bSharedLock)
        ReleaseSharedLock({m_nDevice, m_nInode});
    else
        FileUnlock(m_hFile);
    m_bSharedLock = false;
}
