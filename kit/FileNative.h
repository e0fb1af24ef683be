#pragma once
// What CFile asks of the system: one small call each. kit/File.cpp holds the
// open sequence, the regular-file check, the file's identity and the
// process-wide lock table; kit/posix/FilePosix.cpp and kit/win/FileWin.cpp
// hold only the calls below. Every call that can fail returns 0 or the
// system's own error code.

#include <cstddef>
#include <cstdint>
#include <string>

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

// What a path names, seen before anything is locked. Where the system opens
// the file to look at it, that open handle comes along in hOpen, so that the
// file checked is the file read; FileOpenLocked or FileOpenJoined take it over.
struct SFileProbe
{
    EFileKind eKind = EFileKind::Other;
    std::uint64_t nVolume = 0; // with nIndex, the file's identity
    std::uint64_t nIndex = 0;
    FileHandle hOpen = INVALID_FILE_HANDLE;
};

int FileProbe(const std::string& strPath, SFileProbe& probe);
// The probed regular file, open for reading and held against every other
// opener: ERROR_SHARING_VIOLATION while another holds it.
int FileOpenLocked(const std::string& strPath, SFileProbe& probe, FileHandle& hFile);
// The probed file once more, for a reader of this process while hHolder holds it.
int FileOpenJoined(SFileProbe& probe, FileHandle hHolder, FileHandle& hFile);
// A second handle that holds what hFile holds for as long as it is open.
int FileDuplicate(FileHandle hFile, FileHandle& hCopy);
int FileLength(FileHandle hFile, std::uint64_t& nLength);
// From nPosition, leaving the handle's own position alone; nRead 0 at the end.
int FileRead(FileHandle hFile, std::uint64_t nPosition, void* pBuf, std::size_t nCount, std::size_t& nRead);
// Only where FILE_FACTS.bUnlockKeepsOpen.
void FileUnlock(FileHandle hFile);
void FileClose(FileHandle hFile);
} // namespace kit_native
