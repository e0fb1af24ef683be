#include "kit/tool/SafeSaveNative.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Every entry is named relative to the folder's own descriptor and never
// through a link, so nothing is written outside the folder.

namespace kit_native {
const SSaveCodes SAVE_CODES = {
    .nNotOpen = EBADF,
    .nInvalidName = EINVAL,
    .nNameTaken = EEXIST,
};

bool SaveNameAllowed(std::string_view)
{
    return true;
}

bool SaveHoldsBackslash(std::string_view strName)
{
    return strName.find('\\') != std::string_view::npos;
}

bool SaveIsNameTaken(int nError)
{
    return nError == EEXIST;
}

unsigned long SaveProcessId()
{
    return static_cast<unsigned long>(::getpid());
}

int SaveOpenDir(const std::string& strPath, int& hDir, SaveSystemPath&)
{
    hDir = ::open(strPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return hDir < 0 ? errno : 0;
}

void SaveCloseDir(int hDir)
{
    ::close(hDir);
}

int SaveCreate(int hDir, const SaveSystemPath&, const std::string& strName, int& hFile)
{
    hFile = ::openat(hDir, strName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (hFile < 0)
        return errno;
    // The lock, not a process id, tells a leftover from a file being written:
    // the ids of processes in other namespaces or long gone mean nothing here.
    if (::flock(hFile, LOCK_EX | LOCK_NB) != 0) {
        const int nError = errno;
        ::close(hFile);
        ::unlinkat(hDir, strName.c_str(), 0);
        return nError;
    }
    return 0;
}

int SaveWrite(int hFile, const std::uint8_t* pData, std::size_t nCount, std::size_t& nWritten)
{
    for (;;) {
        const ssize_t n = ::write(hFile, pData, nCount);
        if (n >= 0) {
            nWritten = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}

void SaveClose(int hFile)
{
    ::close(hFile);
}

int SavePublish(int hDir, const SaveSystemPath&, int hFile, const std::string& strFrom,
                const std::string& strTo)
{
    // Without the sync a power cut after the rename can leave the name with
    // no bytes behind it: the rename reaches the disk before the data.
    if (::fsync(hFile) != 0) {
        const int nError = errno;
        ::close(hFile);
        return nError;
    }
    // An open file does not keep Linux from renaming it, so the file is
    // closed first and renamed by its name in the folder.
    if (::close(hFile) != 0)
        return errno;
    if (::renameat2(hDir, strFrom.c_str(), hDir, strTo.c_str(), RENAME_NOREPLACE) == 0)
        return ::fsync(hDir) == 0 ? 0 : errno;
    const int nError = errno;
    // Some file systems cannot rename without replacing; a hard link can
    // never replace either, and the temporary name is dropped afterwards.
    if (nError != EINVAL && nError != ENOSYS && nError != ENOTSUP)
        return nError;
    if (::linkat(hDir, strFrom.c_str(), hDir, strTo.c_str(), 0) != 0)
        return errno;
    ::unlinkat(hDir, strFrom.c_str(), 0);
    return ::fsync(hDir) == 0 ? 0 : errno;
}

void SaveRemove(int hDir, const SaveSystemPath&, const std::string& strName)
{
    ::unlinkat(hDir, strName.c_str(), 0);
}

int SaveListEntries(int hDir, const SaveSystemPath&, std::vector<std::string>& names)
{
    // fdopendir takes the descriptor over; the folder's own stays open.
    const int hList = ::openat(hDir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hList < 0)
        return errno;
    DIR* pDir = ::fdopendir(hList);
    if (!pDir) {
        const int nError = errno;
        ::close(hList);
        return nError;
    }
    while (const dirent* pEntry = ::readdir(pDir))
        names.emplace_back(pEntry->d_name);
    ::closedir(pDir);
    return 0;
}

bool SaveRemoveUnheld(int hDir, const SaveSystemPath&, const std::string& strName)
{
    const int hFile = ::openat(hDir, strName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (hFile < 0)
        return false;
    struct stat opened
    {
    };
    struct stat named
    {
    };
    bool bRemoved = false;
    // Still the entry that was locked (not one made since under the same
    // name), and an ordinary file.
    if (::flock(hFile, LOCK_EX | LOCK_NB) == 0 && ::fstat(hFile, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::fstatat(hDir, strName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev)
        bRemoved = ::unlinkat(hDir, strName.c_str(), 0) == 0;
    ::close(hFile);
    return bRemoved;
}
} // namespace kit_native
