#include "kit/tool/SafeSaveNative.h"

#include <cstring>

#include "kit/win/WinApi.h"

// Names arrive as the MCU gets them: bytes in the sender's ANSI code page,
// read here in this system's; the folder's path is the program's UTF-8. Beyond the one rule of
// every platform (a single entry of the folder), Windows adds names that are no
// files at all (devices), names it silently changes (trailing dots and spaces),
// and names that reach into a file's alternate streams (':'). Every access goes
// through the folder's full path with the \\?\ prefix, so the system applies
// none of its own name rewriting behind the checks made here.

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

std::wstring EntryPath(const std::string& strDir, std::string_view strName)
{
    return KitWideFromUtf8(strDir) + L"\\" + KitWideFromCodePage(strName);
}
} // namespace

bool SaveNameAllowed(std::string_view strName)
{
    for (const char ch : strName) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || std::strchr("\\:*?\"<>|", c) != nullptr)
            return false;
    }
    if (strName.back() == '.' || strName.back() == ' ')
        return false;
    if (KitIsReservedDeviceName(KitWideFromCodePage(strName)))
        return false;
    // Bytes that are no characters of the code page would be changed on the way
    // to the system, and the name would not be the one that came.
    const int nIn = static_cast<int>(strName.size());
    return ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, strName.data(), nIn, nullptr, 0) > 0;
}

bool SaveIsNameTaken(int nError)
{
    return nError == ERROR_ALREADY_EXISTS || nError == ERROR_FILE_EXISTS;
}

unsigned long SaveProcessId()
{
    return ::GetCurrentProcessId();
}

int SaveOpenDir(const std::string& strPath, int& hDir, std::string& strSystemPath)
{
    const std::wstring strWide = KitWideFromUtf8(strPath);
    wchar_t szFull[MAX_PATH * 4];
    const DWORD nFull =
        strWide.empty()
            ? 0
            : ::GetFullPathNameW(strWide.c_str(), static_cast<DWORD>(std::size(szFull)), szFull, nullptr);
    if (nFull == 0 || nFull >= std::size(szFull))
        return nFull == 0 && !strWide.empty() ? static_cast<int>(::GetLastError()) : ERROR_INVALID_NAME;
    std::wstring strFull(szFull, nFull);
    while (strFull.size() > 3 && (strFull.back() == L'\\' || strFull.back() == L'/'))
        strFull.pop_back();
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
    // UNC folders take the \\?\UNC\ form, drive folders \\?\.
    if (strFull.rfind(L"\\\\", 0) == 0)
        strFull = L"\\\\?\\UNC\\" + strFull.substr(2);
    else
        strFull = L"\\\\?\\" + strFull;
    strSystemPath = KitUtf8FromWide(strFull);
    return 0;
}

void SaveCloseDir(int hDir)
{
    ::CloseHandle(AsHandle(hDir));
}

int SaveCreate(int, const std::string& strSystemDir, const std::string& strName, int& hFile)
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

int SaveClose(int hFile, bool bPublish)
{
    const DWORD nError = bPublish && !::FlushFileBuffers(AsHandle(hFile)) ? ::GetLastError() : 0;
    ::CloseHandle(AsHandle(hFile));
    return static_cast<int>(nError);
}

int SaveRename(int, const std::string& strSystemDir, const std::string& strFrom, const std::string& strTo)
{
    // Without MOVEFILE_REPLACE_EXISTING the rename fails on any entry of that
    // name, a link included, and keeps what is there.
    if (::MoveFileExW(EntryPath(strSystemDir, strFrom).c_str(), EntryPath(strSystemDir, strTo).c_str(),
                      MOVEFILE_WRITE_THROUGH))
        return 0;
    return static_cast<int>(::GetLastError());
}

void SaveRemove(int, const std::string& strSystemDir, const std::string& strName)
{
    ::DeleteFileW(EntryPath(strSystemDir, strName).c_str());
}
} // namespace kit_native
