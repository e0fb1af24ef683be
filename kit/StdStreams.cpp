#include "kit/StdStreams.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void KitPrintStd(EStdStream eStream, const char* pszFormat, ...)
{
    std::va_list args;
    va_start(args, pszFormat);
    std::va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    if (n > 0) {
        std::string strText(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(strText.data(), strText.size(), pszFormat, args);
        strText.resize(static_cast<std::size_t>(n));
        KitWriteStd(eStream, strText);
    }
    va_end(args);
}
