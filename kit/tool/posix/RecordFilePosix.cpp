#include "kit/tool/RecordFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string RealPath(const std::string& strPath)
{
    char szReal[PATH_MAX];
    return ::realpath(strPath.c_str(), szReal) ? std::string(szReal) : std::string();
}
} // namespace

bool KitIsSameFile(const std::string& strA, const std::string& strB)
{
    struct stat a
    {
    }, b{};
    if (::stat(strA.c_str(), &a) != 0 || ::stat(strB.c_str(), &b) != 0)
        return false;
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return true;
    const std::string strRealA = RealPath(strA);
    return !strRealA.empty() && strRealA == RealPath(strB);
}

CRecordFile::~CRecordFile()
{
    Close();
}

int CRecordFile::Open(const std::string& strPath)
{
    Close();
    // Without O_NONBLOCK a FIFO's open waits for a reader, and the system
    // restarts it after every signal: the run could be stopped by nothing.
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    // The writes wait again, so that a slow reader loses nothing; a signal
    // (caught without SA_RESTART) cuts such a wait short.
    const int nFlags = ::fcntl(fd, F_GETFL);
    if (nFlags < 0 || ::fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
        const int nError = errno;
        ::close(fd);
        return nError;
    }
    m_hFile = fd;
    return 0;
}

int CRecordFile::TryLock()
{
    if (!IsOpen())
        return EBADF;
    // A device (/dev/null, a terminal) is shared by every run that names it.
    struct stat st
    {
    };
    if (::fstat(static_cast<int>(m_hFile), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    if (::flock(static_cast<int>(m_hFile), LOCK_EX | LOCK_NB) == 0)
        return 0;
    return errno == EWOULDBLOCK ? EWOULDBLOCK : 0;
}

int CRecordFile::Empty()
{
    struct stat st
    {
    };
    if (::fstat(static_cast<int>(m_hFile), &st) != 0)
        return errno;
    if (S_ISREG(st.st_mode) && ::ftruncate(static_cast<int>(m_hFile), 0) != 0)
        return errno;
    return 0;
}

int CRecordFile::Write(const char* pData, std::size_t nCount)
{
    const int fd = static_cast<int>(m_hFile);
    // Where this write began, so that a file keeps only whole writes.
    const off_t nStart = ::lseek(fd, 0, SEEK_CUR);
    while (nCount > 0) {
        const ssize_t n = ::write(fd, pData, nCount);
        if (n <= 0) {
            const int nError = n < 0 ? errno : EIO;
            if (nStart >= 0)
                (void)!::ftruncate(fd, nStart);
            return nError;
        }
        pData += n;
        nCount -= static_cast<std::size_t>(n);
    }
    return 0;
}

void CRecordFile::Close()
{
    if (IsOpen())
        ::close(static_cast<int>(m_hFile));
    m_hFile = INVALID;
}

bool CRecordFile::IsNoReader(int nError)
{
    return nError == ENXIO;
}

bool CRecordFile::IsLockBusy(int nError)
{
    return nError == EWOULDBLOCK;
}
