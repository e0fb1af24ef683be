#pragma once
// Small pieces the benchmark programs share.

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "kit/KitTypes.h"

// The driver timestamps these lines as they come, so each is flushed at once.
inline void PrintLine(const std::string& strLine)
{
    std::printf("%s\n", strLine.c_str());
    std::fflush(stdout);
}

inline bool ParsePort(std::string_view strValue, UINT& nPort)
{
    const auto [pEnd, ec] = std::from_chars(strValue.data(), strValue.data() + strValue.size(), nPort);
    return ec == std::errc() && pEnd == strValue.data() + strValue.size() && nPort >= 1 && nPort <= 65535;
}
