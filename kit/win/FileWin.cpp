#include "kit/File.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "kit/Fault.h"
#include "kit/KitTypes.h"
#include "kit/win/WinApi.h"

// The file is opened with no sharing at all, so no other opener, this program
// or another, gets it while it is held. For the process-wide sharing, the
// openers of one process share a single handle and read it at their own
// positions.

namespace {
using CFileKey = std::pair<std::uint64_t, std::uint64_t>; // volume, file index

struct SSharedHandle
{
    HANDLE hFile;
    int nUsers;
};

std::atomic<bool> g_bShareLocks{false};
std::mutex g_sharedMutex;
std::map<CFileKey, SSharedHandle> g_shared;

HANDLE AsHandle(std::intptr_t h)
{
    return reinterpret_cast<HANDLE>(h);
}

// Which file a path names, and whether it is a regular file, through a handle
// that asks for no access and therefore never meets a sharing conflict.
DWORD Identify(const std::wstring& strPath, CFileKey& key)
{
    const HANDLE h = ::CreateFileW(strPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD nError = 0;
    if (::GetFileType(h) != FILE_TYPE_DISK)
        nError = ERROR_NOT_REGULAR_FILE;
    else if (!::GetFileInformationByHandle(h, &info))
        nError = ::GetLastError();
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        nError = ERROR_ACCESS_DENIED; // what opening a folder as a file gives
    ::CloseHandle(h);
    key = {info.dwVolumeSerialNumber,
           (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return nError;
}

HANDLE OpenExclusive(const std::wstring& strPath, DWORD& nError)
{
    const HANDLE h = ::CreateFileW(strPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    nError = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    // A device (a console, a pipe, a printer port) is no packet file: readers
    // sharing its stream would each get part of it.
    if (h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        nError = ERROR_NOT_REGULAR_FILE;
        return INVALID_HANDLE_VALUE;
    }
    return h;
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
    const std::wstring strWide = KitWideFromAnsi(strPath);
    if (strWide.empty())
        return m_nLastError = ERROR_PATH_NOT_FOUND, false;
    // A device name opens the device in whatever folder it stands; some
    // systems then fail on the handle with a code that would say nothing.
    const std::size_t nSlash = strPath.find_last_of("/\\");
    if (KitIsReservedDeviceName(nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1)))
        return m_nLastError = ERROR_NOT_REGULAR_FILE, false;
    CFileKey key{};
    if (const DWORD nError = Identify(strWide, key))
        return m_nLastError = static_cast<int>(nError), false;

    const bool bShare = g_bShareLocks;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    DWORD nError = 0;
    if (bShare) {
        std::lock_guard lock(g_sharedMutex);
        if (auto it = g_shared.find(key); it != g_shared.end()) {
            ++it->second.nUsers;
            hFile = it->second.hFile;
        } else if ((hFile = OpenExclusive(strWide, nError)) != INVALID_HANDLE_VALUE) {
            g_shared.emplace(key, SSharedHandle{hFile, 1});
        }
    } else {
        hFile = OpenExclusive(strWide, nError);
    }
    if (hFile == INVALID_HANDLE_VALUE)
        return m_nLastError = static_cast<int>(nError), false;

    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(hFile, &size)) {
        m_nLastError = static_cast<int>(::GetLastError());
        m_fd = reinterpret_cast<std::intptr_t>(hFile);
        m_bSharedLock = bShare;
        m_nDevice = key.first;
        m_nInode = key.second;
        Close();
        return false;
    }
    m_fd = reinterpret_cast<std::intptr_t>(hFile);
    m_bSharedLock = bShare;
    m_nDevice = key.first;
    m_nInode = key.second;
    m_nLength = static_cast<std::uint64_t>(size.QuadPart);
    m_nPosition = 0;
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
        return m_nLastError = ERROR_INVALID_HANDLE, -1;
    const DWORD nAsk = nCount > 0x40000000u ? 0x40000000u : static_cast<DWORD>(nCount);
    // A positional read leaves the handle's own position alone, so openers
    // sharing the handle never disturb each other.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(m_nPosition);
    at.OffsetHigh = static_cast<DWORD>(m_nPosition >> 32);
    DWORD nRead = 0;
    if (!::ReadFile(AsHandle(m_fd), pBuf, nAsk, &nRead, &at)) {
        const DWORD nError = ::GetLastError();
        if (nError == ERROR_HANDLE_EOF)
            return 0;
        return m_nLastError = static_cast<int>(nError), -1;
    }
    m_nPosition += nRead;
    return nRead;
}

void CFile::Close()
{
    if (m_fd < 0)
        return;
    if (m_bSharedLock) {
        std::lock_guard lock(g_sharedMutex);
        auto it = g_shared.find({m_nDevice, m_nInode});
        if (it != g_shared.end() && --it->second.nUsers == 0) {
            ::CloseHandle(it->second.hFile);
            g_shared.erase(it);
        }
    } else {
        ::CloseHandle(AsHandle(m_fd));
    }
    m_fd = -1;
    m_bSharedLock = false;
}

void CFile::Unlock()
{
    // Windows keeps other openers out through the handle's share mode, which
    // only closing the handle ends, and a reader that cannot be stopped still
    // uses it: the file stays locked until that read returns and the file is
    // closed.
}
