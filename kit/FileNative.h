#pragma once
// What CFile asks of the system: one small call each. kit/File.cpp holds the
// open sequence, the regular-file check and the comparison of stamps;
// kit/posix/FilePosix.cpp and kit/win/FileWin.cpp hold only the calls below.
// Every call that can fail returns 0 or the system's own error code.

#include <cstddef>
#include <cstdint>
#include <string>

struct SFileStamp;
struct SFileHolder;

namespace kit_native {
using FileHandle = std::intptr_t; // a descriptor, or a handle on Windows
constexpr FileHandle INVALID_FILE_HANDLE = -1;

// What differs between the systems beyond their calls.
struct SFileFacts
{
    int nIsDirectory;      // the code for a folder opened as a file
    int nNotOpen;          // the code for a read through no open file
    bool bUnlockKeepsOpen; // a lock can be given up while its file stays open
};
extern const SFileFacts FILE_FACTS;

enum class EFileKind
{
    Regular,
    Directory,
    Other, // a pipe, a device, a socket
};

// How an open keeps others out.
enum class EFileLock
{
    Exclusive,  // every other opener
    SharedRead, // writers and exclusive openers; readers that share come in
};

// What a path names, seen before anything is locked. Where the system opens
// the file to look at it, that open handle comes along in hOpen, so that the
// file checked is the file read; FileOpenLocked takes it over.
struct SFileProbe
{
    EFileKind eKind = EFileKind::Other;
    FileHandle hOpen = INVALID_FILE_HANDLE;
};

int FileProbe(const std::string& strPath, SFileProbe& probe);
// The probed regular file, open for reading and held as eLock says:
// ERROR_SHARING_VIOLATION while another opener holds it against that.
int FileOpenLocked(const std::string& strPath, SFileProbe& probe, EFileLock eLock, FileHandle& hFile);
int FileStamp(FileHandle hFile, SFileStamp& stamp);
// The stamp of what strPath names, locking nothing and kept out by no one.
int FileStampAt(const std::string& strPath, SFileStamp& stamp);
// From nPosition, leaving the handle's own position alone; nRead 0 at the end.
// Safe from several threads at once on one handle.
int FileRead(FileHandle hFile, std::uint64_t nPosition, void* pBuf, std::size_t nCount, std::size_t& nRead);
// Only where FILE_FACTS.bUnlockKeepsOpen.
void FileUnlock(FileHandle hFile);
void FileClose(FileHandle hFile);
// The holder of a lock on strPath, where the system keeps a table of them.
void FileFindHolder(const std::string& strPath, SFileHolder& holder);
} // namespace kit_native
