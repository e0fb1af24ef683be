#include "kit/win/WinApi.h"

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
