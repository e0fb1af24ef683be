// The tests' settings on Windows: a registry key of their own, read back through
// the registry API itself rather than through the program's store.
#include <atomic>
#include <cwchar>
#include <string>

#include "DialogDriver.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {
const wchar_t TESTS_KEY[] = L"Software\\Rescue Client Tests";

std::wstring Wide(const std::string& str)
{
    return std::wstring(str.begin(), str.end()); // the key names here are ASCII
}

// The options key under a root of the form HKEY_CURRENT_USER\<subkey>.
std::wstring OptionsKey(const std::string& strRoot)
{
    const std::string strPrefix = "HKEY_CURRENT_USER\\";
    return Wide(strRoot.substr(strPrefix.size())) +
           L"\\Local AppWizard-Generated Applications\\Rescue Client for ZentroMax\\options";
}
} // namespace

std::string TestStoreRoot()
{
    static std::atomic<unsigned> s_nSerial{0};
    return "HKEY_CURRENT_USER\\Software\\Rescue Client Tests\\" + std::to_string(::GetCurrentProcessId()) +
           "-" + std::to_string(s_nSerial.fetch_add(1));
}

void RemoveTestStoreRoot(const std::string& strRoot)
{
    if (strRoot.empty())
        return;
    ::RegDeleteTreeW(HKEY_CURRENT_USER,
                     Wide(strRoot.substr(std::string("HKEY_CURRENT_USER\\").size())).c_str());
    // The parent goes once the last test's key has gone.
    ::RegDeleteKeyW(HKEY_CURRENT_USER, TESTS_KEY);
}

std::optional<std::uint32_t> CDialogDriver::StoredAddress() const
{
    DWORD nValue = 0;
    DWORD nSize = sizeof nValue;
    DWORD nType = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, OptionsKey(m_strStoreRoot).c_str(), L"ip", RRF_RT_ANY, &nType,
                       &nValue, &nSize) != ERROR_SUCCESS ||
        nType != REG_DWORD)
        return std::nullopt;
    return nValue;
}

std::optional<std::string> CDialogDriver::StoredFileName() const
{
    wchar_t buf[4096];
    DWORD nSize = sizeof buf;
    DWORD nType = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, OptionsKey(m_strStoreRoot).c_str(), L"filename",
                       RRF_RT_ANY | RRF_NOEXPAND, &nType, buf, &nSize) != ERROR_SUCCESS ||
        nType != REG_SZ)
        return std::nullopt;
    const int nChars = static_cast<int>(nSize / sizeof(wchar_t)) - 1; // without the terminating zero
    // The program's own text is UTF-8; the system's converter, not the program's, reads it back.
    std::string strValue(static_cast<std::size_t>(nChars * 3 + 1), '\0');
    const int nBytes = ::WideCharToMultiByte(CP_UTF8, 0, buf, nChars, strValue.data(),
                                             static_cast<int>(strValue.size()), nullptr, nullptr);
    strValue.resize(static_cast<std::size_t>(nBytes > 0 ? nBytes : 0));
    return strValue;
}

// Values as the reference program leaves them, written through the registry API.
void WriteReferenceSettings(const std::string& strRoot, const DWORD* pAddress, const wchar_t* pszFileName)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, OptionsKey(strRoot).c_str(), 0, nullptr, 0, KEY_WRITE,
                                nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    if (pAddress)
        ::RegSetValueExW(hKey, L"ip", 0, REG_DWORD, reinterpret_cast<const BYTE*>(pAddress),
                         sizeof *pAddress);
    if (pszFileName)
        ::RegSetValueExW(hKey, L"filename", 0, REG_SZ, reinterpret_cast<const BYTE*>(pszFileName),
                         static_cast<DWORD>((std::wcslen(pszFileName) + 1) * sizeof(wchar_t)));
    ::RegCloseKey(hKey);
}

// A value of any type under the options key, as a hand edit or another
// program might leave it.
void WriteRawSetting(const std::string& strRoot, const wchar_t* pszName, DWORD nType, const void* pData,
                     DWORD nSize)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, OptionsKey(strRoot).c_str(), 0, nullptr, 0, KEY_WRITE,
                                nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(hKey, pszName, 0, nType, static_cast<const BYTE*>(pData), nSize);
    ::RegCloseKey(hKey);
}
