#include "kit/CodePage.h"

#include "kit/win/WinApi.h"

#include <climits>

bool KitIsLeadByte(unsigned char c)
{
    return ::IsDBCSLeadByte(c) != FALSE;
}

std::string KitNativeFromUtf8(std::string_view strUtf8)
{
    if (strUtf8.empty() || strUtf8.size() > INT_MAX)
        return {};
    const int nIn = static_cast<int>(strUtf8.size());
    const int nWide = ::MultiByteToWideChar(CP_UTF8, 0, strUtf8.data(), nIn, nullptr, 0);
    std::wstring strWide(static_cast<std::size_t>(nWide > 0 ? nWide : 0), L'\0');
    if (nWide > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, strUtf8.data(), nIn, strWide.data(), nWide);
    return KitAnsiFromWide(strWide);
}
