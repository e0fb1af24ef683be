#include "kit/ErrorText.h"

#include "kit/KitTypes.h"
#include "kit/win/WinApi.h"

std::string GetSystemErrorText(int nCode)
{
    // The kit's own code, for which the system has no error of its own.
    if (nCode == ERROR_NOT_REGULAR_FILE)
        return "Not a regular file (a pipe, a device or a socket)";
    if (nCode == ERROR_FILE_CHANGED)
        return "The file has changed since it was opened.";
    // The system's own words from its message table, in the default language,
    // however long: a fixed buffer would turn a text that does not fit (a
    // translation runs longer) into no text at all.
    wchar_t* pszText = nullptr;
    DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(nCode), 0, reinterpret_cast<wchar_t*>(&pszText), 0, nullptr);
    if (!pszText)
        n = 0;
    // The table's texts end with a line break that a message box would only
    // show as an empty line.
    while (n > 0 && (pszText[n - 1] == L'\n' || pszText[n - 1] == L'\r' || pszText[n - 1] == L' '))
        --n;
    std::string strText = n > 0 ? KitUtf8FromWide(std::wstring_view(pszText, n)) : std::string();
    if (pszText)
        ::LocalFree(pszText);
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
