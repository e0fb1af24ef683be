#pragma once
// The packet file: read-only, locked against other openers, 64-bit. Errors are
// returned, never thrown, because the reader is a worker thread that nobody
// could catch on.

#include <cstdint>
#include <string>

// The path made absolute as the system resolves it: the current folder before
// a relative path, "." and ".." taken away (on Windows also '/' as a backslash and a
// name's trailing dots and spaces, as every open of it would). Where it cannot,
// the path as it came.
std::string KitFullPath(const std::string& strPath);

// The path as an open of it names the file: on Windows as GetFullPathNameW
// makes it (a name's trailing dots and spaces dropped, '/' as a backslash),
// the step every open takes, and which a path in the \\?\ form skips; a path
// that the system takes for a device, and one it cannot make full, as it came.
// Letter case, short names and links stay as typed. On Linux the path itself:
// every byte of it names the file.
std::string KitPathAsOpened(const std::string& strPath);

// What a cheap look at an open file tells of its content without reading it:
// its size and the system's modification and change times, in the system's
// own units (nanoseconds on Linux, 100 ns on Windows). A write, a truncation
// or, on Linux, a rename over the file or its removal moves at least one of
// them; a write within the times' granularity that keeps the size does not.
struct SFileStamp
{
    std::uint64_t nSize = 0;
    std::int64_t nModified = 0;
    std::int64_t nChanged = 0;
    bool operator==(const SFileStamp&) const = default;
};

// Who holds a file that would not open, where the system can tell: nPid 0
// when it cannot (Windows, or no such lock to be found).
struct SFileHolder
{
    std::int64_t nPid = 0;
    std::string strName; // the process's name as the system knows it; may be empty
};

class CFile
{
public:
    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens an existing regular file for reading and keeps every other opener
    // of it out (an advisory exclusive lock on Linux, no sharing on Windows).
    // False with GetLastError() on failure: ERROR_SHARING_VIOLATION while
    // another opener holds it, the system's code for a folder opened as a file
    // (EISDIR on Linux), ERROR_NOT_REGULAR_FILE for a pipe, a device or a socket.
    bool OpenReadExclusive(const std::string& strPath);
    // The same, for many readers of one image at once, in this process and in
    // others: other readers that open it so come in, while writers (Windows,
    // by the share mode) and exclusive openers (Linux, by a shared advisory
    // lock, which editors and cp do not ask for) are kept out.
    bool OpenReadShared(const std::string& strPath);
    bool IsOpen() const { return m_hFile != -1; }
    // The size at open.
    std::uint64_t GetLength() const { return m_stampAtOpen.nSize; }
    const SFileStamp& GetStampAtOpen() const { return m_stampAtOpen; }
    // Up to nCount bytes from where the last Read ended; 0 at end of file; -1
    // with GetLastError() on error.
    std::int64_t Read(void* pBuf, std::size_t nCount);
    // Up to nCount bytes from nPosition into nRead (0 at end of file); 0 or the
    // system's error. Leaves Read's position alone and sets no last error, so
    // that several threads may read one open file at once.
    int ReadAt(std::uint64_t nPosition, void* pBuf, std::size_t nCount, std::size_t& nRead) const;
    // 0 while the file's stamp is still the one at open, ERROR_FILE_CHANGED
    // once it is not, or the system's error for a file it cannot look at.
    int CheckUnchanged() const;
    // The stamp as it is now (GetStampAtOpen: as it was at open).
    int GetStamp(SFileStamp& stamp) const;
    void Close();
    // Gives up the lock but keeps the file open: for a reader that cannot be
    // stopped (a read hung on a dead disk), so that later openers are not shut
    // out by it. Windows cannot: a share mode ends only with its handle.
    void Unlock();
    int GetLastError() const { return m_nLastError; }

    // Who holds strPath locked, for an open that failed with
    // ERROR_SHARING_VIOLATION: on Linux from the kernel's table of locks.
    static SFileHolder FindHolder(const std::string& strPath);
    // The stamp of what strPath names now, without locking it: compared with
    // an open file's, it tells whether the name still leads to that file.
    static int StampAt(const std::string& strPath, SFileStamp& stamp);

private:
    bool Open(const std::string& strPath, bool bShared);

    std::intptr_t m_hFile = -1;    // a descriptor, or on Windows a handle
    std::uint64_t m_nPosition = 0; // where the next Read starts
    SFileStamp m_stampAtOpen;
    int m_nLastError = 0;
};
