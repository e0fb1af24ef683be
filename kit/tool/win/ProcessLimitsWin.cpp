#include "kit/tool/ProcessLimits.h"

#include "kit/win/WinApi.h"

// Windows sets no per-process limit on sockets or file handles that a program
// could raise: only memory bounds them. The C runtime's own limit on stdio
// streams concerns none of the handles a fleet opens.
SOpenFileLimit KitRaiseOpenFileLimit()
{
    return {UINT64_MAX, UINT64_MAX};
}

int KitCountOpenFiles()
{
    DWORD nHandles = 0;
    if (!::GetProcessHandleCount(::GetCurrentProcess(), &nHandles))
        return -1;
    return static_cast<int>(nHandles);
}
