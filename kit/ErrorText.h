#pragma once

#include <string>

// The system's text for an error code, in UTF-8 and of whatever length the
// system gives; a clear fallback ("Unknown error 12345") where it has none.
std::string GetSystemErrorText(int nCode);

// True for the codes of a connection that is gone for good (reset, broken pipe,
// unreachable), as opposed to a passing shortage such as a full buffer.
bool IsConnectionGoneError(int nCode);
