#include "kit/tool/SafeSave.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

bool IsSingleEntryName(std::string_view strName)
{
    return !strName.empty() && strName != "." && strName != ".." &&
           strName.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

CSaveDir::~CSaveDir()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CSaveDir::Open(const std::string& strPath)
{
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_nLastError = errno;
        return false;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_strPath = strPath;
    return true;
}

CSaveFile::~CSaveFile()
{
    Discard();
}

bool CSaveFile::WasNameTaken() const
{
    return m_nLastError == EEXIST;
}

bool CSaveFile::Fail(int nError)
{
    m_nLastError = nError;
    return false;
}

bool CSaveFile::Create()
{
    static std::atomic<unsigned> s_nSerial{0};
    Discard();
    for (int nTry = 0; nTry < 100; ++nTry) {
        std::string strName = ".rescue-peer-" + std::to_string(::getpid()) + "-" +
                              std::to_string(s_nSerial.fetch_add(1)) + ".part";
        const int fd =
            ::openat(m_dir.m_fd, strName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            m_fd = fd;
            m_strTempName = std::move(strName);
            return true;
        }
        if (errno != EEXIST)
            return Fail(errno);
    }
    return Fail(EEXIST);
}

bool CSaveFile::Write(std::span<const std::uint8_t> bytes)
{
    if (m_fd < 0)
        return Fail(EBADF);
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool CSaveFile::Publish(std::string_view strName)
{
    if (m_fd < 0)
        return Fail(EBADF);
    const int nClose = ::close(m_fd);
    m_fd = -1;
    int nError = nClose != 0 ? errno : 0;
    if (nError == 0 && !IsSingleEntryName(strName))
        nError = EINVAL;
    if (nError == 0) {
        const std::string strTarget(strName);
        const int dirFd = m_dir.m_fd;
        if (::renameat2(dirFd, m_strTempName.c_str(), dirFd, strTarget.c_str(), RENAME_NOREPLACE) == 0) {
            m_strTempName.clear();
            return true;
        }
        nError = errno;
        // Some file systems cannot rename without replacing; a hard link can
        // never replace either, and the temporary name is dropped afterwards.
        if (nError == EINVAL || nError == ENOSYS || nError == ENOTSUP) {
            nError = ::linkat(dirFd, m_strTempName.c_str(), dirFd, strTarget.c_str(), 0) == 0 ? 0 : errno;
        }
    }
    Discard();
    return nError == 0 || Fail(nError);
}

void CSaveFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_strTempName.empty()) {
        ::unlinkat(m_dir.m_fd, m_strTempName.c_str(), 0);
        m_strTempName.clear();
    }
}
