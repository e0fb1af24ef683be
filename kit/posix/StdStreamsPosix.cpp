#include "kit/StdStreams.h"

#include <cstdio>

void KitUseExactStandardStreams() {}

void KitUseParentConsole() {}

void KitWriteStd(EStdStream eStream, std::string_view strUtf8)
{
    std::FILE* pStream = eStream == EStdStream::Err ? stderr : stdout;
    std::fwrite(strUtf8.data(), 1, strUtf8.size(), pStream);
}
