#include "kit/StdStreams.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "kit/win/WinApi.h"

namespace {
// A console takes at most about 64 KiB in one call on older systems.
constexpr std::size_t CONSOLE_CHUNK = 8192;

// The number of units the console took; 0 when the handle is no console.
std::size_t WriteConsoleText(HANDLE h, std::wstring_view strText)
{
    std::size_t nDone = 0;
    while (nDone < strText.size()) {
        std::size_t nTake = std::min(strText.size() - nDone, CONSOLE_CHUNK);
        // A surrogate pair stays in one piece.
        if (nDone + nTake < strText.size() && strText[nDone + nTake - 1] >= 0xD800 &&
            strText[nDone + nTake - 1] <= 0xDBFF)
            --nTake;
        DWORD nWritten = 0;
        if (!::WriteConsoleW(h, strText.data() + nDone, static_cast<DWORD>(nTake), &nWritten, nullptr) ||
            nWritten == 0)
            break;
        nDone += nWritten;
    }
    return nDone;
}
} // namespace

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

void KitWriteStd(EStdStream eStream, std::string_view strUtf8)
{
    std::FILE* pStream = eStream == EStdStream::Err ? stderr : stdout;
    // The stream's own handle: after KitUseParentConsole it is the console's,
    // which the process's standard handles may not be.
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(pStream)));
    if (h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_CHAR) {
        std::fflush(pStream);
        // The NUL device is a character device too, but no console: the
        // first write is refused there, and nothing of the text has gone.
        // (Asking for the console's mode would need read access, which a
        // console opened for output alone does not give.)
        const std::wstring strWide = KitWideFromUtf8(strUtf8);
        if (strWide.empty() || WriteConsoleText(h, strWide) > 0)
            return;
    }
    std::fwrite(strUtf8.data(), 1, strUtf8.size(), pStream);
}
