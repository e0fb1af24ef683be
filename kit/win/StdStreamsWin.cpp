#include "kit/StdStreams.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "kit/win/WinApi.h"

void KitUseExactStandardStreams()
{
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void KitUseParentConsole()
{
    // Output already led to a pipe or a file (a script, a test) stays there.
    const HANDLE hOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (hOut && hOut != INVALID_HANDLE_VALUE && ::GetFileType(hOut) != FILE_TYPE_UNKNOWN)
        return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    [[maybe_unused]] std::FILE* pOut = std::freopen("CONOUT$", "w", stdout);
    [[maybe_unused]] std::FILE* pErr = std::freopen("CONOUT$", "w", stderr);
}
