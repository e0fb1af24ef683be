#include "kit/ProgramMutex.h"

#include <string>

#include "kit/win/WinApi.h"

void KitHoldProgramMutex()
{
    // Only the name's existence counts, so no owner is taken, and the handles
    // stay open until the process ends. The global namespace too, so that an
    // installer in another session (another user, a remote desktop) sees a
    // program started from a folder they share. A name another user made first
    // may be closed to us: the program runs all the same, and the installer
    // takes the refusal as a sign that the mutex exists.
    ::CreateMutexW(nullptr, FALSE, KIT_PROGRAM_MUTEX_NAME);
    ::CreateMutexW(nullptr, FALSE, (std::wstring(L"Global\\") + KIT_PROGRAM_MUTEX_NAME).c_str());
}
