#pragma once
// The packet file: read-only, exclusive, 64-bit. Errors are returned, never
// thrown, because the reader is a worker thread that nobody could catch on.

#include <cstdint>
#include <string>

// The path made absolute as the system resolves it: the current folder before
// a relative path, "." and ".." taken away (on Windows also '/' as a backslash and a
// name's trailing dots and spaces, as every open of it would). Where it cannot,
// the path as it came.
std::string KitFullPath(const std::string& strPath);

class CFile
{
public:
    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens an existing regular file for reading and takes an advisory exclusive
    // lock on it, so a second opener through this program fails. False with
    // GetLastError() on failure: ERROR_SHARING_VIOLATION while another opener
    // holds it, the system's code for a folder opened as a file (EISDIR on
    // Linux), ERROR_NOT_REGULAR_FILE for a pipe, a device or a socket.
    bool OpenReadExclusive(const std::string& strPath);
    // From now on the CFiles of this process share their locks: a file held by
    // one of them opens for another, while other programs still find it locked.
    // For a tool that sends one file to several MCUs at once. Off by default.
    static void ShareLocksInProcess();
    bool IsOpen() const { return m_hFile != -1; }
    // The size at open.
    std::uint64_t GetLength() const { return m_nLength; }
    // Up to nCount bytes; 0 at end of file; -1 with GetLastError() on error.
    std::int64_t Read(void* pBuf, std::size_t nCount);
    void Close();
    // Gives up the lock but keeps the file open: for a reader that cannot be
    // stopped (a read hung on a dead disk), so that later openers are not shut
    // out by it. Windows cannot: a share mode ends only with its handle.
    void Unlock();
    int GetLastError() const { return m_nLastError; }

private:
    std::intptr_t m_hFile = -1;    // a descriptor, or on Windows a handle
    bool m_bSharedLock = false;    // the lock belongs to the process-wide table
    std::uint64_t m_nPosition = 0; // where the next read starts
    std::uint64_t m_nDevice = 0;   // with m_nInode, the file's identity
    std::uint64_t m_nInode = 0;
    std::uint64_t m_nLength = 0;
    int m_nLastError = 0;
};
