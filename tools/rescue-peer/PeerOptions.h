#pragma once
// rescue-peer's command line: one table of options with their help texts, read
// into the settings of the simulated MCU and of the program around it.

#include <string>
#include <vector>

#include "peer/PeerConfig.h"

enum class EPeerParse
{
    Run,
    Help,
    Version,
    Usage, // the reason is in strError
};

// args without the program's name. --help and --version end the reading where
// they stand, so an error before them still counts.
EPeerParse ParsePeerArgs(const std::vector<std::string>& args, SPeerConfig& config, std::string& strError);
std::string PeerHelpText();
