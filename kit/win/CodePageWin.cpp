#include "kit/CodePage.h"

#include "kit/win/WinApi.h"

#include <climits>

namespace {
// The code pages that take no conversion flags and report no default
// character; UTF-8 as the system's code page (a setting of Windows 10 and 11)
// among them.
bool TakesNoFlags(UINT nCodePage)
{
    return nCodePage == CP_UTF8 || nCodePage == CP_UTF7 || nCodePage == 42 ||
           (nCodePage >= 50220 && nCodePage <= 50229) || (nCodePage >= 57002 && nCodePage <= 57011);
}
} // namespace

SCodePageText KitCodePageFromUtf8(std::string_view strUtf8)
{
    SCodePageText text;
    const std::wstring strWide = KitWideFromUtf8(strUtf8);
    if (strWide.empty() || strWide.size() > INT_MAX)
        return text;
    const int nIn = static_cast<int>(strWide.size());
    const bool bPlain = TakesNoFlags(::GetACP());
    // Without best fit: a character the code page lacks becomes its default
    // character and says so, instead of a look-alike that names another file
    // or, for U+FF3C, a real backslash.
    const DWORD nFlags = bPlain ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL bUsedDefault = FALSE;
    LPBOOL pUsedDefault = bPlain ? nullptr : &bUsedDefault;
    const int nOut =
        ::WideCharToMultiByte(CP_ACP, nFlags, strWide.data(), nIn, nullptr, 0, nullptr, pUsedDefault);
    if (nOut <= 0)
        return text;
    text.strBytes.resize(static_cast<std::size_t>(nOut));
    ::WideCharToMultiByte(CP_ACP, nFlags, strWide.data(), nIn, text.strBytes.data(), nOut, nullptr,
                          pUsedDefault);
    // Where the system cannot say, the way back tells (UTF-8 has no character
    // for an unpaired surrogate).
    text.bReplaced = bPlain ? KitWideFromCodePage(text.strBytes) != strWide : bUsedDefault != FALSE;
    return text;
}

std::string KitUtf8FromCodePage(std::string_view strBytes)
{
    return KitUtf8FromWide(KitWideFromCodePage(strBytes));
}

bool KitIsLeadByte(unsigned char c)
{
    return ::IsDBCSLeadByte(c) != FALSE;
}

unsigned KitCodePageNumber()
{
    return ::GetACP();
}
