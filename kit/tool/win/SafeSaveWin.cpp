#include "kit/tool/SafeSaveNative.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "kit/win/WinApi.h"

// Names arrive as the MCU gets them: bytes in the sender's ANSI code page,
// read here in this system's, and judged once they are UTF-16, as the system
// sees them. Beyond the one rule of every platform (a single entry of the
// folder), Windows adds names that are no files at all (devices), names it
// silently changes (trailing dots and spaces), and names that reach into a
// file's alternate streams (':'). Every access goes through the folder's full
// path in the \\?\ form, so the system applies none of its own name rewriting
// behind the checks made here.

namespace kit_native {
const SSaveCodes SAVE_CODES = {
    .nNotOpen = ERROR_INVALID_HANDLE,
    .nInvalidName = ERROR_INVALID_NAME,
    .nNameTaken = ERROR_FILE_EXISTS,
};

namespace {
// Kernel handles keep to 32 bits even in a 64-bit process, so the kit's int
// holds one.
HANDLE AsHandle(int h)
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(h));
}

int AsInt(HANDLE h)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(h));
}

std::wstring EntryPath(const SaveSystemPath& strDir, std::string_view strName)
{
    std::wstring strPath(strDir.begin(), strDir.end());
    if (!strPath.ends_with(L'\\'))
        strPath += L'\\';
    return strPath + KitWideFromCodePage(strName);
}
} // namespace

bool SaveNameAllowed(std::string_view strName)
{
    // Bytes that are no characters of the code page would be changed on the way
    // to the system, and the name would not be the one that came.
    const int nIn = static_cast<int>(strName.size());
    if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, strName.data(), nIn, nullptr, 0) <= 0)
        return false;
    return KitIsPlainEntryName(KitWideFromCodePage(strName));
}

bool SaveHoldsBackslash(std::string_view strName)
{
    return KitWideFromCodePage(strName).find(L'\\') != std::wstring::npos;
}

bool SaveIsNameTaken(int nError)
{
    return nError == ERROR_ALREADY_EXISTS || nError == ERROR_FILE_EXISTS;
}

unsigned long SaveProcessId()
{
    return ::GetCurrentProcessId();
}

int SaveOpenDir(const std::string& strPath, int& hDir, SaveSystemPath& strSystemPath)
{
    // The full path in the \\?\ form, of any length; a path given in that form
    // already is the system's own and is taken as it stands.
    const std::wstring strFull = KitLongPath(strPath);
    if (strFull.empty())
        return ERROR_INVALID_NAME;
    // Held without delete sharing, so the folder cannot be renamed or replaced
    // while the program saves into it.
    const HANDLE h = ::CreateFileW(strFull.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<int>(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        return ERROR_DIRECTORY;
    }
    hDir = AsInt(h);
    strSystemPath.assign(strFull.begin(), strFull.end());
    return 0;
}

void SaveCloseDir(int hDir)
{
    ::CloseHandle(AsHandle(hDir));
}

int SaveCreate(int, const SaveSystemPath& strSystemDir, const std::string& strName, int& hFile)
{
    // CREATE_NEW with the reparse point itself opened: a link of that name,
    // dangling or not, counts as taken and is never followed.
    const HANDLE h =
        ::CreateFileW(EntryPath(strSystemDir, strName).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<int>(::GetLastError());
    hFile = AsInt(h);
    return 0;
}

int SaveWrite(int hFile, const std::uint8_t* pData, std::size_t nCount, std::size_t& nWritten)
{
    const DWORD nAsk = nCount > 0x40000000u ? 0x40000000u : static_cast<DWORD>(nCount);
    DWORD nDone = 0;
    if (!::WriteFile(AsHandle(hFile), pData, nAsk, &nDone, nullptr))
        return static_cast<int>(::GetLastError());
    nWritten = nDone;
    return 0;
}

void SaveClose(int hFile)
{
    ::CloseHandle(AsHandle(hFile));
}

namespace {
// The file is made final, visible and named through the handle it was written
// with: between a close and a rename by path, another program (a virus
// scanner, the indexer) may open the file and make the rename fail.
int PublishOpenFile(HANDLE h, const std::wstring& strTo)
{
    // The bytes reach the disk before the name does; NTFS journals the rename
    // itself, so the folder needs no flush of its own.
    if (!::FlushFileBuffers(h))
        return static_cast<int>(::GetLastError());
    // Zero times leave the times as they are; FILE_ATTRIBUTE_NORMAL drops the
    // temporary file's hidden attribute, which a rename would keep.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic))
        return static_cast<int>(::GetLastError());
    const DWORD nNameBytes = static_cast<DWORD>(strTo.size() * sizeof(wchar_t));
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + nNameBytes);
    auto* pRename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // Without ReplaceIfExists the rename fails on any entry of that name, a
    // link included, and keeps what is there.
    pRename->ReplaceIfExists = FALSE;
    pRename->RootDirectory = nullptr;
    pRename->FileNameLength = nNameBytes;
    std::memcpy(pRename->FileName, strTo.c_str(), nNameBytes + sizeof(wchar_t));
    if (!::SetFileInformationByHandle(h, FileRenameInfo, pRename, static_cast<DWORD>(buffer.size())))
        return static_cast<int>(::GetLastError());
    return 0;
}
} // namespace

int SavePublish(int, const SaveSystemPath& strSystemDir, int hFile, const std::string&,
                const std::string& strTo)
{
    const int nError = PublishOpenFile(AsHandle(hFile), EntryPath(strSystemDir, strTo));
    ::CloseHandle(AsHandle(hFile));
    return nError;
}

void SaveRemove(int, const SaveSystemPath& strSystemDir, const std::string& strName)
{
    ::DeleteFileW(EntryPath(strSystemDir, strName).c_str());
}

int SaveListEntries(int, const SaveSystemPath& strSystemDir, std::vector<std::string>& names)
{
    WIN32_FIND_DATAW found{};
    const HANDLE hFind = ::FindFirstFileW(EntryPath(strSystemDir, "*").c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return static_cast<int>(::GetLastError());
    do {
        // The saving's own names are plain ASCII; others are not looked at.
        std::string strName;
        for (const wchar_t* p = found.cFileName; *p; ++p) {
            if (*p >= 0x80) {
                strName.clear();
                break;
            }
            strName += static_cast<char>(*p);
        }
        if (!strName.empty())
            names.push_back(std::move(strName));
    } while (::FindNextFileW(hFind, &found));
    ::FindClose(hFind);
    return 0;
}

bool SaveRemoveUnheld(int, const SaveSystemPath& strSystemDir, const std::string& strName)
{
    // SaveCreate opens its files with no sharing at all: while a process has
    // one open, the system refuses to delete it.
    return ::DeleteFileW(EntryPath(strSystemDir, strName).c_str()) != 0;
}
} // namespace kit_native
