#include "kit/ErrorText.h"

#include "kit/KitTypes.h"
#include "kit/win/WinApi.h"

std::string GetSystemErrorText(int nCode)
{
    // The kit's own code, for which the system has no error of its own.
    if (nCode == ERROR_NOT_REGULAR_FILE)
        return "Not a regular file (a pipe, a device or a socket)";
    // The system's own words from its message table, in the default language,
    // at most 255 characters as a 256-character buffer holds.
    wchar_t buf[256];
    DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         static_cast<DWORD>(nCode), 0, buf, static_cast<DWORD>(std::size(buf)), nullptr);
    // The table's texts end with a line break that a message box would only
    // show as an empty line.
    while (n > 0 && (buf[n - 1] == L'\n' || buf[n - 1] == L'\r' || buf[n - 1] == L' '))
        --n;
    std::string strText = KitAnsiFromWide(std::wstring_view(buf, n));
    if (strText.empty())
        strText = "Unknown error " + std::to_string(nCode);
    return strText;
}

bool IsConnectionGoneError(int nCode)
{
    switch (nCode) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
    case WSAETIMEDOUT:
    case WSAENETRESET:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
    case ERROR_BROKEN_PIPE:
        return true;
    default:
        return false;
    }
}
