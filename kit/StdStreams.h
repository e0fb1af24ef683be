#pragma once
// The standard streams of a program, the same on every system.

#include <string_view>

#if defined(__MINGW32__)
#define KIT_PRINTF_FORMAT(nFormat, nArgs) __attribute__((format(gnu_printf, nFormat, nArgs)))
#elif defined(__GNUC__)
#define KIT_PRINTF_FORMAT(nFormat, nArgs) __attribute__((format(printf, nFormat, nArgs)))
#else
#define KIT_PRINTF_FORMAT(nFormat, nArgs)
#endif

enum class EStdStream
{
    In = 0,
    Out = 1,
    Err = 2,
};

// Standard output and error carry exactly the bytes written, with "\n" line
// ends on every system (Windows would add a "\r" before each): scripts and
// the JSON lines read the same everywhere. Called once at start.
void KitUseExactStandardStreams();

// A window program started from a console prints there, as a terminal tool
// would, when its output goes nowhere else (Windows starts window programs
// without one). Nothing to do on Linux. Called before the first output.
void KitUseParentConsole();

// Writes UTF-8 text to standard output or error. A Windows console is given
// the text as UTF-16 (WriteConsoleW), which it shows whatever its code page;
// anywhere else (a pipe, a file, a Linux terminal) the UTF-8 bytes go out as
// they are, through the stream's C buffer: the one encoding of the programs'
// output. Whole lines at a time, so that no character is split.
void KitWriteStd(EStdStream eStream, std::string_view strUtf8);
// The same, formatted as printf does.
void KitPrintStd(EStdStream eStream, const char* pszFormat, ...) KIT_PRINTF_FORMAT(2, 3);
