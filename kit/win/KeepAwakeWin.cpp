#include "kit/KeepAwake.h"

#include "kit/win/WinApi.h"

bool KitKeepSystemAwake(bool bAwake)
{
    // The display may sleep; the system may not while a transfer runs.
    const EXECUTION_STATE state = bAwake ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS;
    return ::SetThreadExecutionState(state) != 0;
}
