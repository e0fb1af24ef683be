#pragma once
// Windows' headers define many of the system's names as macros: SendMessage
// stands for SendMessageW, MB_OK for 0x00000000L, WS_TABSTOP for 0x00010000L.
// The kit and the program keep members and constants of the same names, which
// such a macro renames in every file that sees it: a member declared as
// SendMessageW in one file and called as SendMessage in another, a constant
// replaced by the system's number of another meaning.
//
// A header that declares such a name includes this one and then undefines
// those macros. On Windows this brings in the system's headers first, in the
// order that works (Winsock 2 before windows.h); their include guards then
// keep the macros from coming back, whatever a file includes before or after.
// Code that calls the system's own functions of those names uses their W
// forms (SendMessageW). Elsewhere this header is empty.

#ifdef _WIN32
#include <winsock2.h>
// (apart, so that sorting the includes keeps this order)
#include <windows.h>
#endif
