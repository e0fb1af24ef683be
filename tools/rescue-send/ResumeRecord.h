#pragma once
// What an earlier run's JSON record says for --resume-from: the addresses it
// rescued and the image it sent.

#include <optional>
#include <set>
#include <string>

#include "SendOptions.h"

struct SEarlierRun
{
    std::set<std::string> rescued; // addresses whose end event names a reason counted as rescued
    std::string strSha256;         // its start event's image hash; "" when it has none
};

// Reads the record at strPath into run. "" when it could; otherwise one line
// saying what was expected and what came. A last line cut short (the run was
// killed while writing it) is left out.
std::string ReadEarlierRun(const std::string& strPath, SEarlierRun& run);

// --resume-from: leaves out of options the addresses the earlier run rescued,
// once sure that it sent the same image as strSha256, this run's. Nothing when
// the run goes on; otherwise the status to end with, its reason said.
std::optional<int> ResumeFrom(SSendOptions& options, const std::string& strSha256);
