#pragma once
// What the safe saving asks of the system: one small call each.
// kit/tool/SafeSave.cpp holds the naming rules (what one entry name is, the
// temporary names and how often to try another) and the order of the steps;
// kit/tool/posix/SafeSavePosix.cpp and kit/tool/win/SafeSaveWin.cpp hold only
// the calls below. Every call that can fail returns 0 or the system's own
// error code. A folder is named by its handle and, where the system names
// entries by path, by its path in the system's own form (UTF-16 on Windows,
// kept as it came from the system and never narrowed).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using SaveSystemPath = std::u16string;

namespace kit_native {
// The system's codes for what the saving reports of its own accord.
struct SSaveCodes
{
    int nNotOpen;     // a write or publish with no file
    int nInvalidName; // a name that is no single entry
    int nNameTaken;   // no free temporary name
};
extern const SSaveCodes SAVE_CODES;

// Beyond the rules of every system: whether the system takes the name as one
// entry of a folder exactly as it stands.
bool SaveNameAllowed(std::string_view strName);
bool SaveHoldsBackslash(std::string_view strName);
bool SaveIsNameTaken(int nError);
unsigned long SaveProcessId();

int SaveOpenDir(const std::string& strPath, int& hDir, SaveSystemPath& strSystemPath);
void SaveCloseDir(int hDir);
// A new file of that name in the folder. A name that exists, a link included,
// counts as taken and is never followed. The file is held so that no other
// process's SaveRemoveUnheld removes it while it is open.
int SaveCreate(int hDir, const SaveSystemPath& strSystemDir, const std::string& strName, int& hFile);
int SaveWrite(int hFile, const std::uint8_t* pData, std::size_t nCount, std::size_t& nWritten);
void SaveClose(int hFile);
// Gives the finished file hFile, created as strFrom, the name strTo: an
// ordinary file under it, never over an entry that exists (a link included),
// strFrom gone afterwards when it succeeded. Its bytes and the folder's new
// entry are on the disk before this returns, so that a power cut never leaves
// an empty or partial file under the final name. hFile is closed either way.
int SavePublish(int hDir, const SaveSystemPath& strSystemDir, int hFile, const std::string& strFrom,
                const std::string& strTo);
void SaveRemove(int hDir, const SaveSystemPath& strSystemDir, const std::string& strName);
// The names of the folder's entries (those the kit's narrow text can hold).
int SaveListEntries(int hDir, const SaveSystemPath& strSystemDir, std::vector<std::string>& names);
// Removes the file strName unless a process holds it open as SaveCreate's
// files are held; true when it went.
bool SaveRemoveUnheld(int hDir, const SaveSystemPath& strSystemDir, const std::string& strName);
} // namespace kit_native
