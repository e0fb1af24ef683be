#pragma once
// What one simulated MCU is told to be: where it listens and how it behaves.
// rescue-peer reads it from its command line; a test can fill it in itself.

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
    // --save keeps at most this many bytes of one session's file.
    std::uint64_t nSaveMaxBytes = std::uint64_t{4} << 30;
    // A connection that has sent nothing for this long while nothing of ours
    // was due is closed, so that idle clients cannot hold the descriptors; 0
    // waits for ever.
    unsigned nIdleTimeoutS = 300;
    // The receive buffer asked for on each connection, as an MCU with little
    // memory has; 0 leaves the system's own.
    int nReceiveBuffer = 0;
    SPeerOptions peer;
};
