#pragma once
// Windows does not let a running program's files be replaced or deleted, so an
// installer or uninstaller that went on while one of ours ran would leave a
// half-updated folder, or orphans with the Apps entry already gone. Each
// program therefore holds a named mutex for its whole life, and the installer
// and the uninstaller look for it before they touch anything
// (resources/win/installer.nsi.in; cmake/WindowsPackage.cmake reads the name
// from here). Linux needs nothing: a package update replaces a running
// program's files safely.

#ifdef _WIN32
inline constexpr wchar_t KIT_PROGRAM_MUTEX_NAME[] = L"RescueClientForZentroMax.Running";

// First thing in main.
void KitHoldProgramMutex();
#else
inline void KitHoldProgramMutex() {}
#endif
