#include "kit/File.h"

#include "kit/Fault.h"
#include "kit/FileNative.h"
#include "kit/KitTypes.h"

// The packet file's rules, the same on every system; the system calls are
// behind kit/FileNative.h.

using namespace kit_native;

namespace {
// The probe's own handle, where it was not taken over, goes with it.
struct CProbe : SFileProbe
{
    CProbe() = default;
    CProbe(const CProbe&) = delete;
    CProbe& operator=(const CProbe&) = delete;
    ~CProbe()
    {
        if (hOpen != INVALID_FILE_HANDLE)
            FileClose(hOpen);
    }
};
} // namespace

CFile::~CFile()
{
    Close();
}

bool CFile::OpenReadExclusive(const std::string& strPath)
{
    return Open(strPath, false);
}

bool CFile::OpenReadShared(const std::string& strPath)
{
    return Open(strPath, true);
}

bool CFile::Open(const std::string& strPath, bool bShared)
{
    Close();
    int nFault;
    if (KitTakeFault(EFaultPoint::Open, nFault))
        return m_nLastError = nFault, false;
    CProbe probe;
    if (const int nError = FileProbe(strPath, probe))
        return m_nLastError = nError, false;
    if (probe.eKind == EFileKind::Directory)
        return m_nLastError = FILE_FACTS.nIsDirectory, false;
    // A pipe or a device shares its stream between readers: several senders on
    // one FIFO would each get part of it, and each MCU a corrupt image.
    if (probe.eKind != EFileKind::Regular)
        return m_nLastError = ERROR_NOT_REGULAR_FILE, false;

    FileHandle hFile = INVALID_FILE_HANDLE;
    if (const int nError =
            FileOpenLocked(strPath, probe, bShared ? EFileLock::SharedRead : EFileLock::Exclusive, hFile))
        return m_nLastError = nError, false;
    m_hFile = hFile;
    m_nPosition = 0;
    // Taken once the lock is held: what the file was when its readers began.
    if (const int nStampError = FileStamp(hFile, m_stampAtOpen)) {
        Close();
        return m_nLastError = nStampError, false;
    }
    return true;
}

std::int64_t CFile::Read(void* pBuf, std::size_t nCount)
{
    std::size_t nRead = 0;
    if (const int nError = ReadAt(m_nPosition, pBuf, nCount, nRead))
        return m_nLastError = nError, -1;
    m_nPosition += nRead;
    return static_cast<std::int64_t>(nRead);
}

int CFile::ReadAt(std::uint64_t nPosition, void* pBuf, std::size_t nCount, std::size_t& nRead) const
{
    nRead = 0;
    int nFault;
    if (KitTakeFault(EFaultPoint::Read, nFault))
        return nFault;
    if (KitTakeFault(EFaultPoint::Hang, nFault))
        KitHang();
    if (m_hFile == INVALID_FILE_HANDLE)
        return FILE_FACTS.nNotOpen;
    return FileRead(m_hFile, nPosition, pBuf, nCount, nRead);
}

int CFile::CheckUnchanged() const
{
    SFileStamp now;
    if (const int nError = GetStamp(now))
        return nError;
    return now == m_stampAtOpen ? 0 : ERROR_FILE_CHANGED;
}

int CFile::GetStamp(SFileStamp& stamp) const
{
    if (m_hFile == INVALID_FILE_HANDLE)
        return FILE_FACTS.nNotOpen;
    return FileStamp(m_hFile, stamp);
}

int CFile::StampAt(const std::string& strPath, SFileStamp& stamp)
{
    return FileStampAt(strPath, stamp);
}

void CFile::Close()
{
    if (m_hFile == INVALID_FILE_HANDLE)
        return;
    FileClose(m_hFile); // also drops the lock
    m_hFile = INVALID_FILE_HANDLE;
}

void CFile::Unlock()
{
    // Where a lock lasts as long as its handle, a reader that cannot be
    // stopped still uses it: the file stays locked until that read returns
    // and the file is closed.
    if (m_hFile == INVALID_FILE_HANDLE || !FILE_FACTS.bUnlockKeepsOpen)
        return;
    FileUnlock(m_hFile);
}

SFileHolder CFile::FindHolder(const std::string& strPath)
{
    SFileHolder holder;
    FileFindHolder(strPath, holder);
    return holder;
}
