#pragma once
// A file a run writes its record to, as the terminal tools need it: opened
// without blocking (a FIFO that nothing reads is refused, not waited for),
// locked against a second writer before anything in it is lost, emptied only
// then, and written with every short write retried, so that an error is the
// system's own and a write cut by a signal ends the writing instead of being
// tried for ever. Every call that can fail returns 0 or the system's own
// error code.

#include <cstddef>
#include <cstdint>
#include <string>

// True when strA and strB, both existing, are one file: the same device and
// file number (a hard link, a symbolic link, ./ or an absolute path), or the
// same real path. False when either does not exist.
bool KitIsSameFile(const std::string& strA, const std::string& strB);

class CRecordFile
{
public:
    CRecordFile() = default;
    ~CRecordFile();
    CRecordFile(const CRecordFile&) = delete;
    CRecordFile& operator=(const CRecordFile&) = delete;

    // Opens strPath for writing, creating it if need be; what it holds stays
    // until Empty().
    int Open(const std::string& strPath);
    bool IsOpen() const { return m_hFile != INVALID; }
    // Takes the writer's lock without waiting; IsLockBusy() when another
    // writer holds it. Only an ordinary file is locked: a device or a FIFO,
    // and a file the system cannot lock, are written unlocked.
    int TryLock();
    // Cuts an ordinary file to nothing; a device or a FIFO is left as it is.
    int Empty();
    // All of nCount bytes, or the error that stopped them; an ordinary file
    // is then cut back to where this write began, so that it holds whole
    // writes only.
    int Write(const char* pData, std::size_t nCount);
    void Close();

    // Open()'s code for a FIFO that nothing reads.
    static bool IsNoReader(int nError);
    static bool IsLockBusy(int nError);

private:
    static constexpr std::intptr_t INVALID = -1;
    std::intptr_t m_hFile = INVALID;
};
