#include "kit/File.h"
#include "kit/FileNative.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/KitTypes.h"

// The lock is an advisory flock: openers that ask for it are kept out; it
// belongs to the open file, so a duplicate holds it as long as it is open.

std::string KitFullPath(const std::string& strPath)
{
    // A narrow path is bytes here: nothing is converted, nothing can throw.
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(strPath, ec);
    return ec ? strPath : path.lexically_normal().string();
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
    probe.nVolume = st.st_dev;
    probe.nIndex = st.st_ino;
    probe.hOpen = fd;
    return 0;
}

int FileOpenLocked(const std::string&, SFileProbe& probe, FileHandle& hFile)
{
    if (::flock(static_cast<int>(probe.hOpen), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : errno;
    hFile = probe.hOpen;
    probe.hOpen = INVALID_FILE_HANDLE;
    return 0;
}

int FileOpenJoined(SFileProbe& probe, FileHandle, FileHandle& hFile)
{
    // The holder keeps other programs out; this reader needs no lock of its own.
    hFile = probe.hOpen;
    probe.hOpen = INVALID_FILE_HANDLE;
    return 0;
}

int FileDuplicate(FileHandle hFile, FileHandle& hCopy)
{
    const int fd = ::fcntl(static_cast<int>(hFile), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    hCopy = fd;
    return 0;
}

int FileLength(FileHandle hFile, std::uint64_t& nLength)
{
    struct stat st
    {
    };
    if (::fstat(static_cast<int>(hFile), &st) != 0)
        return errno;
    nLength = static_cast<std::uint64_t>(st.st_size);
    return 0;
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
} // namespace kit_native
