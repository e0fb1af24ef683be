/*
 * Keeps a record file behind a Win32 handle stored as an integer, and tells whether two paths name
 * one file. Open leaves existing content alone, so a caller can take the lock with TryLock before
 * Empty discards anything. Write then puts down a whole block or, on a disk file, cuts back what
 * it began. Results are 0 or a Win32 error code, which IsNoReader and IsLockBusy interpret.
 */
#include "kit/tool/RecordFile.h"

#include "kit/win/WinApi.h"

namespace {
// The lock is a byte far past any record's end: Windows keeps other
// processes from reading a locked range, and a reader (tail, --resume-from)
// must still read the record while the run writes it.
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFF;

HANDLE Handle(std::intptr_t h)
{
    return reinterpret_cast<HANDLE>(h);
}

// Opens the path with no access rights, enough to query it; FILE_FLAG_BACKUP_SEMANTICS lets
// directories open too. True can come with an empty strFinal, when only the final path could not
// be had.
bool Identify(const std::string& strPath, BY_HANDLE_FILE_INFORMATION& info, std::wstring& strFinal)
{
    const std::wstring strLong = KitLongPath(strPath);
    if (strLong.empty())
        return false;
    const HANDLE h = ::CreateFileW(strLong.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool bInfo = ::GetFileInformationByHandle(h, &info) != 0;
    wchar_t szFinal[32768];
    const DWORD nFinal = ::GetFinalPathNameByHandleW(h, szFinal, 32768, FILE_NAME_NORMALIZED);
    // A result of 32768 or more is the size needed, not a length written.
    if (nFinal > 0 && nFinal < 32768)
        strFinal.assign(szFinal, nFinal);
    ::CloseHandle(h);
    return bInfo;
}
} // namespace

bool KitIsSameFile(const std::string& strA, const std::string& strB)
{
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    std::wstring strFinalA, strFinalB;
    if (!Identify(strA, a, strFinalA) || !Identify(strB, b, strFinalB))
        return false;
    if (a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
        a.nFileIndexLow == b.nFileIndexLow)
        return true;
    // Where the file indexes differ, equal final paths still count as the same file, compared
    // without regard to case.
    return !strFinalA.empty() &&
           ::CompareStringOrdinal(strFinalA.c_str(), static_cast<int>(strFinalA.size()), strFinalB.c_str(),
                                  static_cast<int>(strFinalB.size()), TRUE) == CSTR_EQUAL;
}

CRecordFile::~CRecordFile()
{
    Close();
}

int CRecordFile::Open(const std::string& strPath)
{
    Close();
    const std::wstring strLong = KitLongPath(strPath);
    if (strLong.empty())
        return ERROR_INVALID_NAME;
    // Shared, so that the record can be read while it is written.
    const HANDLE h =
        ::CreateFileW(strLong.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<int>(::GetLastError());
    m_hFile = reinterpret_cast<std::intptr_t>(h);
    return 0;
}

int CRecordFile::TryLock()
{
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    if (::GetFileType(Handle(m_hFile)) != FILE_TYPE_DISK)
        return 0;
    OVERLAPPED ov{};
    // With the low half zero, the locked byte is at 0x7FFFFFFF00000000; locking there does not
    // lengthen the file.
    ov.OffsetHigh = LOCK_OFFSET_HIGH;
    if (::LockFileEx(Handle(m_hFile), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov))
        return 0;
    const DWORD nError = ::GetLastError();
    // Only a lock held elsewhere is reported; a file system that cannot lock does not stop the
    // run.
    return nError == ERROR_LOCK_VIOLATION ? static_cast<int>(nError) : 0;
}

int CRecordFile::Empty()
{
    if (::GetFileType(Handle(m_hFile)) != FILE_TYPE_DISK)
        return 0;
    // SetEndOfFile cuts at the file pointer, so it goes to the start first; the next Write begins
    // there too.
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(Handle(m_hFile), zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(Handle(m_hFile)))
        return static_cast<int>(::GetLastError());
    return 0;
}

int CRecordFile::Write(const char* pData, std::size_t nCount)
{
    // Where this write began, so that a file keeps only whole writes.
    LARGE_INTEGER zero{}, start{};
    const bool bDisk = ::GetFileType(Handle(m_hFile)) == FILE_TYPE_DISK &&
                       ::SetFilePointerEx(Handle(m_hFile), zero, &start, FILE_CURRENT);
    while (nCount > 0) {
        // WriteFile takes a 32-bit count, so large blocks go in pieces of at most 1 GiB: 2.5 GiB
        // is asked for as 1, 1 and 0.5 when each is written in full.
        const DWORD nAsk = nCount > 0x40000000 ? 0x40000000 : static_cast<DWORD>(nCount);
        DWORD nWritten = 0;
        if (!::WriteFile(Handle(m_hFile), pData, nAsk, &nWritten, nullptr) || nWritten == 0) {
            // Read before the calls below can overwrite it. A write of nothing with no error set
            // becomes ERROR_WRITE_FAULT, as 0 would mean success.
            const DWORD nError =
                nWritten == 0 && ::GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : ::GetLastError();
            // If the write began at 1000 and failed after 300 bytes, the file ends at 1000 again.
            // A pipe cannot take bytes back.
            if (bDisk && ::SetFilePointerEx(Handle(m_hFile), start, nullptr, FILE_BEGIN))
                ::SetEndOfFile(Handle(m_hFile));
            return static_cast<int>(nError);
        }
        pData += nWritten;
        nCount -= nWritten;
    }
    return 0;
}

void CRecordFile::Close()
{
    if (IsOpen())
        ::CloseHandle(Handle(m_hFile));
    // Makes a repeated Close, such as the destructor's, do nothing.
    m_hFile = INVALID;
}

bool CRecordFile::IsNoReader(int nError)
{
    return nError == ERROR_PIPE_NOT_CONNECTED;
}

bool CRecordFile::IsLockBusy(int nError)
{
    return nError == ERROR_LOCK_VIOLATION;
}
