#include "kit/win/WinApi.h"

#include <algorithm>
#include <cctype>
#include <climits>

std::wstring KitWideFromAnsi(std::string_view str)
{
    if (str.empty() || str.size() > INT_MAX)
        return {};
    const int nIn = static_cast<int>(str.size());
    const int nOut = ::MultiByteToWideChar(CP_ACP, 0, str.data(), nIn, nullptr, 0);
    std::wstring strWide(static_cast<std::size_t>(nOut > 0 ? nOut : 0), L'\0');
    if (nOut > 0)
        ::MultiByteToWideChar(CP_ACP, 0, str.data(), nIn, strWide.data(), nOut);
    return strWide;
}

std::string KitAnsiFromWide(std::wstring_view str)
{
    if (str.empty() || str.size() > INT_MAX)
        return {};
    const int nIn = static_cast<int>(str.size());
    const int nOut = ::WideCharToMultiByte(CP_ACP, 0, str.data(), nIn, nullptr, 0, nullptr, nullptr);
    std::string strAnsi(static_cast<std::size_t>(nOut > 0 ? nOut : 0), '\0');
    if (nOut > 0)
        ::WideCharToMultiByte(CP_ACP, 0, str.data(), nIn, strAnsi.data(), nOut, nullptr, nullptr);
    return strAnsi;
}

namespace {
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}
} // namespace

bool KitIsReservedDeviceName(std::string_view strName)
{
    std::string_view strBase = strName.substr(0, strName.find('.'));
    while (!strBase.empty() && strBase.back() == ' ')
        strBase.remove_suffix(1);
    for (std::string_view strDevice : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (EqualsNoCase(strBase, strDevice))
            return true;
    }
    if (strBase.size() == 4 &&
        (EqualsNoCase(strBase.substr(0, 3), "COM") || EqualsNoCase(strBase.substr(0, 3), "LPT"))) {
        const unsigned char c = static_cast<unsigned char>(strBase[3]);
        return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
    }
    return false;
}
