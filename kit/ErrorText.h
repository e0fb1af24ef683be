#pragma once

#include <string>

// The system's text for an error code, at most 255 characters; a clear fallback
// ("Unknown error 12345") where the system has none.
std::string GetSystemErrorText(int nCode);
