#pragma once
// What earlier runs' JSON records say for --resume-from: the addresses they
// rescued, with the run that rescued each, and the image they sent.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SendOptions.h"

// An address an earlier run rescued, and that run's id.
struct SCarried
{
    std::string strAddress;
    std::string strRun;
};

struct SEarlierRun
{
    // Addresses whose end event names a reason counted as rescued, or that a
    // carried event brought forward from a run before, in the record's order.
    std::vector<SCarried> rescued;
    std::string strSha256; // its start event's image hash; "" when it has none
    // A start with "sha256": null: the run ended before it knew its image.
    bool bEndedUnstarted = false;
};

// Reads the record at strPath into run. "" when it could; otherwise one line
// saying what was expected and what came. A last line cut short (the run was
// killed while writing it) is left out.
std::string ReadEarlierRun(const std::string& strPath, SEarlierRun& run);

// The records of --resume-from, read before this run's record is touched.
struct SResumePlan
{
    std::vector<std::string> records;
    std::string strSha256;         // the one image they all name; "" when none names one
    std::vector<SCarried> carried; // every address they rescued, once, in the order read
};

// Reads every record of options.resumeFrom. "" when they could be read and
// all name the same image (a record of a run that ended before it knew its
// image rescued nothing and names none); otherwise why not.
std::string ReadResumePlan(const SSendOptions& options, SResumePlan& plan);

// How many of options.addresses the plan would leave out.
std::size_t CountCarried(const SSendOptions& options, const SResumePlan& plan);

// Leaves out of options the addresses the plan carries, once sure that the
// earlier runs sent the same image as strSha256, this run's. "" when the run
// goes on (with or without addresses left); otherwise why not.
std::string ApplyResumePlan(SSendOptions& options, const SResumePlan& plan, const std::string& strSha256,
                            std::size_t& nLeftOut);
