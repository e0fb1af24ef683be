#pragma once
// The one packet file of a run: opened once, before the first connection, and
// read by every transfer of the run through that one open file, so that every
// MCU gets the same bytes or, if the file changes, no end message; and what a
// run checks about it and about itself before its first connection.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "JsonRecord.h"
#include "ResumeRecord.h"

#include "SendOptions.h"
#include "SendReason.h"
#include "kit/File.h"
#include "kit/tool/ProcessLimits.h"

// How the run's image came to be, or why not.
struct SRunImageOpen
{
    // Rescued while the image is open and vouched for; otherwise every
    // address's reason, whose exit status is the run's.
    ESendReason eReason = ESendReason::Rescued;
    bool IsReady() const { return eReason == ESendReason::Rescued; }
    int GetExit() const { return SendReasonExit(eReason); }
    SSendText why;         // otherwise every address's summary text
    std::string strSha256; // of the image's bytes up to its size at open, lower-case hex
    // The SHA-256 the image was held to, and where it came from: a published
    // file's path, or "--expect-sha256"; both "" when nothing was expected.
    std::string strExpectedSha256;
    std::string strExpectedFrom;
};

// The summary of an address whose image changed under its transfer.
SSendText ImageChangedText(const std::string& strFile);

// "held by NAME (pid N)", or "" when the system cannot tell who holds it.
SSendText HolderText(const SFileHolder& holder);

// Opens options.strFile shared with other readers (other runs), waiting up to
// --wait-lock for a program that holds it against them and saying on
// standard error, unless --quiet, who that is; then takes its digest, the
// run's only one, and holds it to the digest expected of it: --expect-sha256,
// or else a checksum published beside it. An empty file is refused unless
// --allow-empty. The wait and the digest serve
// the event loop, so that a signal is handled: once stopped() says so, they
// end with not-started.
SRunImageOpen OpenRunImage(
    const SSendOptions& options, CFile& image, const std::function<bool()>& stopped = [] { return false; });

// Runs the event loop for up to wait, or until stopped() says so.
void ServeEventsFor(std::chrono::milliseconds wait, const std::function<bool()>& stopped);

// "" when nAtOnce transfers fit in the open-file limit; otherwise why not, with
// what was asked and what the system allows.
std::string CheckOpenFiles(std::size_t nAtOnce, const SOpenFileLimit& limit);

// Says on standard error when the MCU will read another name than FILE's: it
// reads the name in the system's code page, at most 127 bytes of it.
void WarnIfNameChanges(const std::string& strFile);

// --dry-run: what a run would check before its first connection, the image
// opened (as opened) and its digest taken as for a run, said on standard
// output (standard error with --json) and in the run's record: start with
// "dry_run": true, the carried addresses, a planned event per address, the
// open-file check and a summary. Nothing is contacted and nothing leased.
// The status is what the checks found.
struct SDryRunPlan
{
    std::size_t nAtOnce = 0;
    const std::vector<SCarried>* pCarried = nullptr; // what earlier records rescued
    std::size_t nSkipped = 0;                        // of the addresses given, those left out
    std::string strOpenFilesWhy;                     // "" when the fleet fits the open-file limit
    std::string strResumeWhy;                        // "" when the earlier records are of this image
    int nSignal = 0;                                 // the signal that stopped the digest, if one did
};
int DryRun(const SSendOptions& options, const SDryRunPlan& plan, const SOpenFileLimit& limit,
           const CFile& image, const SRunImageOpen& opened, CJsonRecord& record);
