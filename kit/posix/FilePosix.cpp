#include "kit/File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "kit/Fault.h"
#include "kit/KitTypes.h"

namespace {
using CFileKey = std::pair<std::uint64_t, std::uint64_t>; // device, inode

// One lock per file for the whole process, held by a descriptor of its own so
// that it lasts until the last of the process's openers has closed.
struct SSharedLock
{
    int fdLock;
    int nUsers;
};

std::atomic<bool> g_bShareLocks{false};
std::mutex g_sharedLocksMutex;
std::map<CFileKey, SSharedLock> g_sharedLocks;

int TakeSharedLock(int fd, const CFileKey& key)
{
    std::lock_guard lock(g_sharedLocksMutex);
    if (auto it = g_sharedLocks.find(key); it != g_sharedLocks.end()) {
        ++it->second.nUsers;
        return 0;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno;
    const int fdLock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fdLock < 0)
        return errno;
    g_sharedLocks.emplace(key, SSharedLock{fdLock, 1});
    return 0;
}

void ReleaseSharedLock(const CFileKey& key)
{
    std::lock_guard lock(g_sharedLocksMutex);
    auto it = g_sharedLocks.find(key);
    if (it != g_sharedLocks.end() && --it->second.nUsers == 0) {
        ::close(it->second.fdLock);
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
    // O_NONBLOCK only for the open itself: a FIFO with no writer would otherwise
    // hold the caller, the dialog's thread, for good.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return m_nLastError = errno, false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st
    {
    };
    int nError = 0;
    const bool bShare = g_bShareLocks;
    if (::fstat(fd, &st) != 0)
        nError = errno;
    else if (S_ISDIR(st.st_mode))
        nError = EISDIR;
    // A pipe or a device shares its stream between readers: several senders on
    // one FIFO would each get part of it, and each MCU a corrupt image.
    else if (!S_ISREG(st.st_mode))
        nError = ERROR_NOT_REGULAR_FILE;
    else if (bShare)
        nError = TakeSharedLock(fd, {st.st_dev, st.st_ino});
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        nError = errno;
    if (nError == EWOULDBLOCK)
        nError = ERROR_SHARING_VIOLATION;
    if (nError) {
        ::close(fd);
        return m_nLastError = nError, false;
    }
    m_fd = fd;
    m_bSharedLock = bShare;
    m_nDevice = st.st_dev;
    m_nInode = st.st_ino;
    m_nLength = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::int64_t CFile::Read(void* pBuf, std::size_t nCount)
{
    int nFault;
    if (KitTakeFault(EFaultPoint::Read, nFault))
        return m_nLastError = nFault, -1;
    if (KitTakeFault(EFaultPoint::Hang, nFault))
        KitHang();
    if (m_fd < 0)
        return m_nLastError = EBADF, -1;
    for (;;) {
        const ssize_t r = ::read(m_fd, pBuf, nCount);
        if (r >= 0)
            return r;
        if (errno != EINTR)
            return m_nLastError = errno, -1;
    }
}

void CFile::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd); // also drops the lock, unless the process shares it
        m_fd = -1;
        if (m_bSharedLock)
            ReleaseSharedLock({m_nDevice, m_nInode});
        m_bSharedLock = false;
    }
}

void CFile::Unlock()
{
    if (m_fd < 0)
        return;
    if (m_bSharedLock)
        ReleaseSharedLock({m_nDevice, m_nInode});
    else
        ::flock(m_fd, LOCK_UN);
    m_bSharedLock = false;
}
