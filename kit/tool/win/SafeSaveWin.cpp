#include "kit/tool/SafeSave.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "kit/win/WinApi.h"

// Names arrive as bytes in the system's ANSI code page. Beyond the one rule of
// every platform (a single entry of the folder), Windows adds names that are no
// files at all (devices), names it silently changes (trailing dots and spaces),
// and names that reach into a file's alternate streams (':'). Every access goes
// through the folder's full path with the \\?\ prefix, so the system applies
// none of its own name rewriting behind the checks made here.

namespace {
// Kernel handles keep to 32 bits even in a 64-bit process, so the kit's int
// holds one.
HANDLE AsHandle(int h)
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(h));
}

std::wstring EntryPath(const std::string& strDir, std::string_view strName)
{
    return KitWideFromAnsi(strDir) + L"\\" + KitWideFromAnsi(strName);
}
} // namespace

bool IsSingleEntryName(std::string_view strName)
{
    if (strName.empty() || strName == "." || strName == "..")
        return false;
    for (const char ch : strName) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || std::strchr("/\\:*?\"<>|", c) != nullptr)
            return false;
    }
    if (strName.back() == '.' || strName.back() == ' ')
        return false;
    if (KitIsReservedDeviceName(strName))
        return false;
    // Bytes that are no characters of the code page would be changed on the way
    // to the system, and the name would not be the one that came.
    const int nIn = static_cast<int>(strName.size());
    return ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, strName.data(), nIn, nullptr, 0) > 0;
}

CSaveDir::~CSaveDir()
{
    if (m_fd >= 0)
        ::CloseHandle(AsHandle(m_fd));
}

bool CSaveDir::Open(const std::string& strPath)
{
    const std::wstring strWide = KitWideFromAnsi(strPath);
    wchar_t szFull[MAX_PATH * 4];
    const DWORD nFull =
        strWide.empty()
            ? 0
            : ::GetFullPathNameW(strWide.c_str(), static_cast<DWORD>(std::size(szFull)), szFull, nullptr);
    if (nFull == 0 || nFull >= std::size(szFull)) {
        m_nLastError =
            nFull == 0 && !strWide.empty() ? static_cast<int>(::GetLastError()) : ERROR_INVALID_NAME;
        return false;
    }
    std::wstring strFull(szFull, nFull);
    while (strFull.size() > 3 && (strFull.back() == L'\\' || strFull.back() == L'/'))
        strFull.pop_back();
    // Held without delete sharing, so the folder cannot be renamed or replaced
    // while the program saves into it.
    const HANDLE h = ::CreateFileW(strFull.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_nLastError = static_cast<int>(::GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        m_nLastError = ERROR_DIRECTORY;
        return false;
    }
    if (m_fd >= 0)
        ::CloseHandle(AsHandle(m_fd));
    m_fd = static_cast<int>(reinterpret_cast<std::intptr_t>(h));
    // UNC folders take the \\?\UNC\ form, drive folders \\?\.
    if (strFull.rfind(L"\\\\", 0) == 0)
        strFull = L"\\\\?\\UNC\\" + strFull.substr(2);
    else
        strFull = L"\\\\?\\" + strFull;
    m_strPath = strPath;
    m_strSystemPath = KitAnsiFromWide(strFull);
    return true;
}

CSaveFile::~CSaveFile()
{
    Discard();
}

bool CSaveFile::WasNameTaken() const
{
    return m_nLastError == ERROR_ALREADY_EXISTS || m_nLastError == ERROR_FILE_EXISTS;
}

bool CSaveFile::Fail(int nError)
{
    m_nLastError = nError;
    return false;
}

bool CSaveFile::Create()
{
    static std::atomic<unsigned> s_nSerial{0};
    Discard();
    for (int nTry = 0; nTry < 100; ++nTry) {
        std::string strName = ".rescue-peer-" + std::to_string(::GetCurrentProcessId()) + "-" +
                              std::to_string(s_nSerial.fetch_add(1)) + ".part";
        // CREATE_NEW with the reparse point itself opened: a link of that name,
        // dangling or not, counts as taken and is never followed.
        const HANDLE h =
            ::CreateFileW(EntryPath(m_dir.m_strSystemPath, strName).c_str(), GENERIC_WRITE | DELETE, 0,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_fd = static_cast<int>(reinterpret_cast<std::intptr_t>(h));
            m_strTempName = std::move(strName);
            return true;
        }
        const DWORD nError = ::GetLastError();
        if (nError != ERROR_FILE_EXISTS && nError != ERROR_ALREADY_EXISTS)
            return Fail(static_cast<int>(nError));
    }
    return Fail(ERROR_FILE_EXISTS);
}

bool CSaveFile::Write(std::span<const std::uint8_t> bytes)
{
    if (m_fd < 0)
        return Fail(ERROR_INVALID_HANDLE);
    while (!bytes.empty()) {
        const DWORD nAsk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD nWritten = 0;
        if (!::WriteFile(AsHandle(m_fd), bytes.data(), nAsk, &nWritten, nullptr))
            return Fail(static_cast<int>(::GetLastError()));
        bytes = bytes.subspan(nWritten);
    }
    return true;
}

bool CSaveFile::Publish(std::string_view strName)
{
    if (m_fd < 0)
        return Fail(ERROR_INVALID_HANDLE);
    DWORD nError = 0;
    if (!IsSingleEntryName(strName))
        nError = ERROR_INVALID_NAME;
    if (nError == 0 && !::FlushFileBuffers(AsHandle(m_fd)))
        nError = ::GetLastError();
    ::CloseHandle(AsHandle(m_fd));
    m_fd = -1;
    if (nError == 0) {
        // Without MOVEFILE_REPLACE_EXISTING the rename fails on any entry of
        // that name, a link included, and keeps what is there.
        if (::MoveFileExW(EntryPath(m_dir.m_strSystemPath, m_strTempName).c_str(),
                          EntryPath(m_dir.m_strSystemPath, strName).c_str(), MOVEFILE_WRITE_THROUGH)) {
            m_strTempName.clear();
            return true;
        }
        nError = ::GetLastError();
    }
    Discard();
    return Fail(static_cast<int>(nError));
}

void CSaveFile::Discard()
{
    if (m_fd >= 0) {
        ::CloseHandle(AsHandle(m_fd));
        m_fd = -1;
    }
    if (!m_strTempName.empty()) {
        ::DeleteFileW(EntryPath(m_dir.m_strSystemPath, m_strTempName).c_str());
        m_strTempName.clear();
    }
}
