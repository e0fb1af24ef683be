#pragma once

#include <string>
#include <string_view>

// The system's text for an error code, in UTF-8 and of whatever length the
// system gives; a clear fallback ("Unknown error 12345") where it has none.
std::string GetSystemErrorText(int nCode);

// A text (the system's, or Qt's, which quotes the system's on Windows) as a
// clause inside a sentence of ours, in parentheses or before a semicolon:
// without the full stop it ends with there ("(Path not found; expected ...)",
// not "(Path not found.; expected ...)"). Japanese texts end with U+3002.
inline std::string KitAsClause(std::string_view strText)
{
    if (strText.ends_with("\u3002"))
        strText.remove_suffix(std::string_view("\u3002").size());
    else if (strText.ends_with('.') && !strText.ends_with(".."))
        strText.remove_suffix(1);
    return std::string(strText);
}

// The system's text for nCode as such a clause.
inline std::string GetSystemErrorClause(int nCode)
{
    return KitAsClause(GetSystemErrorText(nCode));
}

// True for the codes of a connection that is gone for good (reset, broken pipe,
// unreachable), as opposed to a passing shortage such as a full buffer.
bool IsConnectionGoneError(int nCode);
