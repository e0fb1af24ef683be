#pragma once
// What an earlier run's JSON record says for --resume-from: the addresses it
// rescued and the image it sent.

#include <set>
#include <string>

struct SEarlierRun
{
    std::set<std::string> rescued; // addresses whose end event says rescued
    std::string strSha256;         // its start event's image hash; "" when it has none
};

// Reads the record at strPath into run. "" when it could; otherwise one line
// saying what was expected and what came. A last line cut short (the run was
// killed while writing it) is left out.
std::string ReadEarlierRun(const std::string& strPath, SEarlierRun& run);
