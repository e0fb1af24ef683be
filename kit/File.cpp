#include "kit/File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/Fault.h"

CFile::~CFile() { Close(); }

bool CFile::OpenReadExclusive(const std::string& strPath)
{
    Close();
    int nFault;
    if (KitTakeFault(EFaultPoint::Open, nFault))
        return m_nLastError = nFault, false;
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return m_nLastError = errno, false;
    struct stat st{};
    int nError = 0;
    if (::fstat(fd, &st) != 0)
        nError = errno;
    else if (S_ISDIR(st.st_mode))
        nError = EISDIR;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        nError = errno;
    if (nError) {
        ::close(fd);
        return m_nLastError = nError, false;
    }
    m_fd = fd;
    m_nLength = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::int64_t CFile::Read(void* pBuf, std::size_t nCount)
{
    int nFault;
    if (KitTakeFault(EFaultPoint::Read, nFault))
        return m_nLastError = nFault, -1;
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
        ::close(m_fd); // also drops the lock
        m_fd = -1;
    }
}
