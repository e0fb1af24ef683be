#pragma once
// The one packet file of a run: opened once, before the first connection, and
// read by every transfer of the run through that one open file, so that every
// MCU gets the same bytes or, if the file changes, no end message.

#include <cstdint>
#include <string>

#include "SendOptions.h"
#include "SendReason.h"
#include "kit/File.h"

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
