#pragma once
// rescue-peer's command line: one table of options with their help texts, read
// into the settings of the simulated MCU and of the program around it.

#include <cstdint>
#include <string>
#include <vector>

#include "peer/PeerSession.h"

struct SListenAddress
{
    std::string strAddress; // IPv4, dotted
    std::uint16_t nPort;    // 0 picks a free port (on a later address: the first one's)
};

struct SPeerConfig
{
    std::vector<SListenAddress> listen; // after parsing never empty: 127.0.0.1 at the rescue port by default
    std::string strSaveDir;
    bool bOnce = false;
    bool bDrip = false;
    bool bJoin = false;
    bool bRawDiscard = false;
    // At most this many bytes a second taken from each connection, as a slow
    // MCU or link would; 0 takes what comes.
    std::uint64_t nReadRate = 0;
    SPeerOptions peer;
};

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
