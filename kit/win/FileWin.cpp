#include "kit/File.h"
#include "kit/FileNative.h"

#include "kit/KitTypes.h"
#include "kit/win/WinApi.h"

// An exclusive open shares nothing, so no other opener, this program or
// another, gets the file while it is held; a shared one lets readers that
// share in and keeps writers out. A share mode belongs to the open file and
// lasts until its last handle is closed: nothing gives it up while the file
// stays open.

std::string KitFullPath(const std::string& strPath)
{
    const std::wstring strWide = KitWideFromUtf8(strPath);
    const std::wstring strFull = strWide.empty() || strWide.find(L'\0') != std::wstring::npos
                                     ? std::wstring()
                                     : KitFullPathName(strWide);
    return strFull.empty() ? strPath : KitUtf8FromWide(strFull);
}

std::string KitPathAsOpened(const std::string& strPath)
{
    const std::wstring strWide = KitWideFromUtf8(strPath);
    if (strWide.empty() || strWide.find(L'\0') != std::wstring::npos || strWide.starts_with(L"\\\\?\\"))
        return strPath;
    const std::wstring strFull = KitFullPathName(strWide);
    if (strFull.empty() || (strFull.starts_with(L"\\\\.\\") && !strWide.starts_with(L"\\\\.\\")))
        return strPath;
    return KitUtf8FromWide(strFull);
}

namespace kit_native {
const SFileFacts FILE_FACTS = {
    .nIsDirectory = ERROR_ACCESS_DENIED,
    .nNotOpen = ERROR_INVALID_HANDLE,
    .bUnlockKeepsOpen = false,
};

namespace {
HANDLE AsHandle(FileHandle h)
{
    return reinterpret_cast<HANDLE>(h);
}
} // namespace

int FileProbe(const std::string& strPath, SFileProbe& probe)
{
    const std::wstring strSystem = KitLongPath(strPath);
    if (strSystem.empty())
        return strPath.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME;
    // Whether a name is a device is the system's to say, not ours: Windows 11
    // opens COM1.hvp or nul.txt as a file, older systems (and wine) as the
    // device, and the \\?\ form always as a file. So the path is opened as
    // every later open will open it, and the handle tells.
    // A handle that asks for no access never meets a sharing conflict.
    const HANDLE h =
        ::CreateFileW(strSystem.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // A device that will not even be looked at (a console asked for no
        // access, a port that is absent or busy) fails with a code that says
        // nothing of files; the system made a device path of it, and a device
        // is no packet file.
        if (strSystem.starts_with(L"\\\\.\\") && strSystem.find(L'\\', 4) == std::wstring::npos) {
            probe.eKind = EFileKind::Other;
            return 0;
        }
        return static_cast<int>(::GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD nError = 0;
    if (::GetFileType(h) != FILE_TYPE_DISK)
        probe.eKind = EFileKind::Other;
    else if (!::GetFileInformationByHandle(h, &info))
        nError = ::GetLastError();
    else
        probe.eKind =
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EFileKind::Directory : EFileKind::Regular;
    ::CloseHandle(h);
    return static_cast<int>(nError);
}

int FileOpenLocked(const std::string& strPath, SFileProbe&, EFileLock eLock, FileHandle& hFile)
{
    const std::wstring strSystem = KitLongPath(strPath);
    if (strSystem.empty())
        return ERROR_INVALID_NAME;
    // Readers that share come in; a writer, a rename over the file or its
    // removal (no FILE_SHARE_DELETE) is refused while it is held.
    const DWORD nShare = eLock == EFileLock::SharedRead ? FILE_SHARE_READ : 0;
    const HANDLE h = ::CreateFileW(strSystem.c_str(), GENERIC_READ, nShare, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<int>(::GetLastError());
    // What the path names may have changed since it was probed: a device (a
    // console, a pipe, a printer port) is no packet file.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        return ERROR_NOT_REGULAR_FILE;
    }
    hFile = reinterpret_cast<FileHandle>(h);
    return 0;
}

int FileStamp(FileHandle hFile, SFileStamp& stamp)
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(AsHandle(hFile), &size))
        return static_cast<int>(::GetLastError());
    FILE_BASIC_INFO info{};
    if (!::GetFileInformationByHandleEx(AsHandle(hFile), FileBasicInfo, &info, sizeof info))
        return static_cast<int>(::GetLastError());
    stamp.nSize = static_cast<std::uint64_t>(size.QuadPart);
    stamp.nModified = info.LastWriteTime.QuadPart;
    stamp.nChanged = info.ChangeTime.QuadPart;
    return 0;
}

int FileStampAt(const std::string& strPath, SFileStamp& stamp)
{
    const std::wstring strSystem = KitLongPath(strPath);
    if (strSystem.empty())
        return strPath.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME;
    // Attributes only: no sharing mode keeps such an open out.
    const HANDLE h = ::CreateFileW(strSystem.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<int>(::GetLastError());
    const int nError = FileStamp(reinterpret_cast<FileHandle>(h), stamp);
    ::CloseHandle(h);
    return nError;
}

int FileRead(FileHandle hFile, std::uint64_t nPosition, void* pBuf, std::size_t nCount, std::size_t& nRead)
{
    const DWORD nAsk = nCount > 0x40000000u ? 0x40000000u : static_cast<DWORD>(nCount);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(nPosition);
    at.OffsetHigh = static_cast<DWORD>(nPosition >> 32);
    DWORD nDone = 0;
    if (!::ReadFile(AsHandle(hFile), pBuf, nAsk, &nDone, &at)) {
        const DWORD nError = ::GetLastError();
        if (nError != ERROR_HANDLE_EOF)
            return static_cast<int>(nError);
        nDone = 0;
    }
    nRead = nDone;
    return 0;
}

void FileUnlock(FileHandle)
{
    // Never asked: FILE_FACTS says a share mode cannot be given up while open.
}

void FileClose(FileHandle hFile)
{
    ::CloseHandle(AsHandle(hFile));
}

void FileFindHolder(const std::string&, SFileHolder&)
{
    // Windows has no table of share modes to read. Its Restart Manager could
    // name the programs that have the file open, but wine, where the Windows
    // build is tried, does not offer it: the holder stays unnamed.
}
} // namespace kit_native
