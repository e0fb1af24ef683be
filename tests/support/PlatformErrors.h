#pragma once
// The system's own codes for the few errors the tests expect by name, on the
// platform under test: errno values on Linux, the system's error codes (Winsock's
// for sockets) on Windows.

#ifdef _WIN32
constexpr int ERR_CONNECTION_REFUSED = 10061;    // WSAECONNREFUSED
constexpr int ERR_NO_SUCH_FILE = 2;              // ERROR_FILE_NOT_FOUND
constexpr int ERR_IS_A_FOLDER = 5;               // ERROR_ACCESS_DENIED, what a folder opened as a file gives
constexpr int ERR_ACCESS_DENIED = 5;             // ERROR_ACCESS_DENIED
constexpr int ERR_BAD_HANDLE = 6;                // ERROR_INVALID_HANDLE, a read through no open file
constexpr int ERR_IO = 1117;                     // ERROR_IO_DEVICE
constexpr int ERR_ADDRESS_IN_USE = 10048;        // WSAEADDRINUSE
constexpr int ERR_CONNECTION_RESET = 10054;      // WSAECONNRESET
constexpr int ERR_ADDRESS_NOT_AVAILABLE = 10049; // WSAEADDRNOTAVAIL
constexpr int ERR_NO_SUCH_OPTION = 10042;        // WSAENOPROTOOPT
constexpr int ERR_TIMED_OUT = 10060;             // WSAETIMEDOUT
// A name the system cannot take (a quote or a tab in it), where Linux would
// merely find no such file.
constexpr int ERR_ODD_NAME = 123; // ERROR_INVALID_NAME
#else
#include <cerrno>
constexpr int ERR_CONNECTION_REFUSED = ECONNREFUSED;
constexpr int ERR_NO_SUCH_FILE = ENOENT;
constexpr int ERR_IS_A_FOLDER = EISDIR;
constexpr int ERR_ACCESS_DENIED = EACCES;
constexpr int ERR_BAD_HANDLE = EBADF;
constexpr int ERR_IO = EIO;
constexpr int ERR_ADDRESS_IN_USE = EADDRINUSE;
constexpr int ERR_CONNECTION_RESET = ECONNRESET;
constexpr int ERR_ADDRESS_NOT_AVAILABLE = EADDRNOTAVAIL;
constexpr int ERR_NO_SUCH_OPTION = ENOPROTOOPT;
constexpr int ERR_TIMED_OUT = ETIMEDOUT;
constexpr int ERR_ODD_NAME = ENOENT;
#endif
