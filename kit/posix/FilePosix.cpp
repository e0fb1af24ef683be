#include "kit/File.h"
#include "kit/FileNative.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kit/KitTypes.h"

// The lock is an advisory flock, exclusive or shared: openers that ask for a
// lock are kept out as the two kinds say; editors and cp, which ask for
// none, are not.

std::string KitFullPath(const std::string& strPath)
{
    // A narrow path is bytes here: nothing is converted, nothing can throw.
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(strPath, ec);
    return ec ? strPath : path.lexically_normal().string();
}

std::string KitPathAsOpened(const std::string& strPath)
{
    return strPath;
}

namespace kit_native {
const SFileFacts FILE_FACTS = {
    .nIsDirectory = EISDIR,
    .nNotOpen = EBADF,
    .bUnlockKeepsOpen = true,
};

int FileProbe(const std::string& strPath, SFileProbe& probe)
{
    // O_NONBLOCK only for the open itself: a FIFO with no writer would otherwise
    // hold the caller, the dialog's thread, for good.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        const int nError = errno;
        ::close(fd);
        return nError;
    }
    probe.eKind = S_ISDIR(st.st_mode)   ? EFileKind::Directory
                  : S_ISREG(st.st_mode) ? EFileKind::Regular
                                        : EFileKind::Other;
    probe.hOpen = fd;
    return 0;
}

int FileOpenLocked(const std::string&, SFileProbe& probe, EFileLock eLock, FileHandle& hFile)
{
    const int nOperation = eLock == EFileLock::SharedRead ? LOCK_SH : LOCK_EX;
    if (::flock(static_cast<int>(probe.hOpen), nOperation | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : errno;
    hFile = probe.hOpen;
    probe.hOpen = INVALID_FILE_HANDLE;
    return 0;
}

int FileStamp(FileHandle hFile, SFileStamp& stamp)
{
    struct stat st
    {
    };
    if (::fstat(static_cast<int>(hFile), &st) != 0)
        return errno;
    constexpr std::int64_t NS = 1'000'000'000;
    stamp.nSize = static_cast<std::uint64_t>(st.st_size);
    stamp.nModified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * NS + st.st_mtim.tv_nsec;
    stamp.nChanged = static_cast<std::int64_t>(st.st_ctim.tv_sec) * NS + st.st_ctim.tv_nsec;
    return 0;
}

int FileStampAt(const std::string& strPath, SFileStamp& stamp)
{
    // Opened, not stat'ed, so that one call reads the stamp as FileStamp does.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    const int nError = FileStamp(fd, stamp);
    ::close(fd);
    return nError;
}

int FileRead(FileHandle hFile, std::uint64_t nPosition, void* pBuf, std::size_t nCount, std::size_t& nRead)
{
    for (;;) {
        const ssize_t r = ::pread(static_cast<int>(hFile), pBuf, nCount, static_cast<off_t>(nPosition));
        if (r >= 0) {
            nRead = static_cast<std::size_t>(r);
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}

void FileUnlock(FileHandle hFile)
{
    ::flock(static_cast<int>(hFile), LOCK_UN);
}

void FileClose(FileHandle hFile)
{
    ::close(static_cast<int>(hFile));
}

void FileFindHolder(const std::string& strPath, SFileHolder& holder)
{
    struct stat st
    {
    };
    if (::stat(strPath.c_str(), &st) != 0)
        return;
    // The kernel's table of locks names each by its device, as major:minor
    // in hex, and its inode: "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF".
    // Lines of waiters carry "->" and hold nothing.
    char szId[64];
    std::snprintf(szId, sizeof szId, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    const long long nSelf = ::getpid();
    for (std::string strLine; std::getline(locks, strLine);) {
        std::istringstream fields(strLine);
        std::string strOrdinal, strType, strMode, strAccess, strId;
        long long nPid = 0;
        if (!(fields >> strOrdinal >> strType) || strType != "FLOCK")
            continue;
        if (!(fields >> strMode >> strAccess >> nPid >> strId) || strId != szId || nPid <= 0 || nPid == nSelf)
            continue;
        holder.nPid = nPid;
        std::ifstream comm("/proc/" + std::to_string(nPid) + "/comm");
        std::getline(comm, holder.strName);
        return;
    }
}
} // namespace kit_native
