#include "kit/ErrorText.h"

#include <cerrno>
#include <cstring>

#include "kit/KitTypes.h"

std::string GetSystemErrorText(int nCode)
{
    if (nCode == ERROR_NOT_REGULAR_FILE)
        return "Not a regular file (a pipe, a device or a socket)";
    if (nCode == ERROR_FILE_CHANGED)
        return "The file has changed since it was opened.";
    if (nCode == ERROR_SHARING_VIOLATION)
        // The system has no text for a lock: its text for the error says less.
        return "The file is locked by another program.";
    if (nCode == WSAEWOULDBLOCK)
        nCode = EWOULDBLOCK;
    char buf[256];
    // The GNU strerror_r returns a pointer that may or may not be buf.
    const char* psz = strerror_r(nCode, buf, sizeof buf);
    std::string strText = psz ? psz : "";
    if (strText.empty() || strText.rfind("Unknown error", 0) == 0)
        strText = "Unknown error " + std::to_string(nCode);
    return strText;
}

bool IsConnectionGoneError(int nCode)
{
    switch (nCode) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case ETIMEDOUT:
    case ENETRESET:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return true;
    default:
        return false;
    }
}
