#include "kit/win/WinApi.h"

#include <climits>

#include "kit/UnicodeText.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t is one UTF-16 unit");

std::wstring KitWideFromUtf8(std::string_view strUtf8)
{
    const std::u16string str = KitUtf16FromUtf8(strUtf8);
    return std::wstring(reinterpret_cast<const wchar_t*>(str.data()), str.size());
}

std::string KitUtf8FromWide(std::wstring_view strWide)
{
    return KitUtf8FromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(strWide.data()), strWide.size()));
}

std::wstring KitWideFromCodePage(std::string_view strBytes)
{
    if (strBytes.empty() || strBytes.size() > INT_MAX)
        return {};
    const int nIn = static_cast<int>(strBytes.size());
    const int nOut = ::MultiByteToWideChar(CP_ACP, 0, strBytes.data(), nIn, nullptr, 0);
    std::wstring strWide(static_cast<std::size_t>(nOut > 0 ? nOut : 0), L'\0');
    if (nOut > 0)
        ::MultiByteToWideChar(CP_ACP, 0, strBytes.data(), nIn, strWide.data(), nOut);
    return strWide;
}

std::wstring KitFullPathName(const std::wstring& strPath)
{
    std::wstring strFull;
    for (DWORD nSize = MAX_PATH;;) {
        strFull.resize(nSize);
        const DWORD nFull = ::GetFullPathNameW(strPath.c_str(), nSize, strFull.data(), nullptr);
        if (nFull == 0)
            return {};
        if (nFull < nSize) {
            strFull.resize(nFull);
            return strFull;
        }
        nSize = nFull; // the size it needs, its NUL included
    }
}

std::wstring KitLongPath(std::string_view strUtf8Path)
{
    const std::wstring strWide = KitWideFromUtf8(strUtf8Path);
    // A NUL would end the path early: the system would open another file.
    if (strWide.empty() || strWide.find(L'\0') != std::wstring::npos)
        return {};
    if (strWide.starts_with(L"\\\\?\\") || strWide.starts_with(L"\\\\.\\"))
        return strWide;
    const std::wstring strFull = KitFullPathName(strWide);
    if (strFull.empty())
        return strWide; // the open that follows says why
    if (strFull.starts_with(L"\\\\.\\"))
        return strFull; // a device (NUL, COM1)
    if (strFull.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + strFull.substr(2);
    return L"\\\\?\\" + strFull;
}

namespace {
wchar_t AsciiUpper(wchar_t c)
{
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// The device names are ASCII: no other letter may stand in for theirs.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    return true;
}
} // namespace

bool KitIsReservedDeviceName(std::wstring_view strName)
{
    std::wstring_view strBase = strName.substr(0, strName.find(L'.'));
    while (!strBase.empty() && strBase.back() == L' ')
        strBase.remove_suffix(1);
    for (std::wstring_view strDevice : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (EqualsNoCase(strBase, strDevice))
            return true;
    }
    if (strBase.size() == 4 &&
        (EqualsNoCase(strBase.substr(0, 3), L"COM") || EqualsNoCase(strBase.substr(0, 3), L"LPT"))) {
        const wchar_t c = strBase[3];
        return (c >= L'0' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
    }
    return false;
}

bool KitIsPlainEntryName(std::wstring_view strName)
{
    if (strName.empty())
        return false;
    for (const wchar_t c : strName) {
        if (c < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos)
            return false;
    }
    if (strName.back() == L'.' || strName.back() == L' ')
        return false;
    return !KitIsReservedDeviceName(strName);
}
