#pragma once
// The one packet file of a run: opened once, before the first connection, and
// read by every transfer of the run through that one open file, so that every
// MCU gets the same bytes or, if the file changes, no end message; and what a
// run checks about it and about itself before its first connection.

#include <cstdint>
#include <string>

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
};

// The summary of an address whose image changed under its transfer.
SSendText ImageChangedText(const std::string& strFile);

// "held by NAME (pid N)", or "" when the system cannot tell who holds it.
SSendText HolderText(const SFileHolder& holder);

// Opens options.strFile shared with other readers (other runs), waiting up to
// --wait-lock for a program that holds it against them and saying on
// standard error, unless --quiet, who that is; then takes its digest. An
// empty file is refused unless --allow-empty.
SRunImageOpen OpenRunImage(const SSendOptions& options, CFile& image);

// "" when nAtOnce transfers fit in the open-file limit; otherwise why not, with
// what was asked and what the system allows.
std::string CheckOpenFiles(std::size_t nAtOnce, const SOpenFileLimit& limit);

// Says on standard error when the MCU will read another name than FILE's: it
// reads the name in the system's code page, at most 127 bytes of it.
void WarnIfNameChanges(const std::string& strFile);

// --dry-run: what a run would check before its first connection, the image
// opened (as opened) and its digest taken as for a run, said on standard
// output; nothing is contacted. The status is what the checks found.
int DryRun(const SSendOptions& options, std::size_t nAtOnce, const SOpenFileLimit& limit, const CFile& image,
           const SRunImageOpen& opened);
