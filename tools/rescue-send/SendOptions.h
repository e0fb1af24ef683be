#pragma once
// The command line of rescue-send: what it may hold and how it is read.

#include <chrono>
#include <string>
#include <vector>

#include "AddressList.h"
#include "SendReason.h"
#include "kit/tool/UsageError.h"
#include "probe/HostProber.h"
#include "transfer/RescueClientSocket.h"

enum class ERebootChoice
{
    Ask, // on a terminal; never when standard input is not one
    Yes,
    No,
};

// A timeout of zero waits for ever.
struct STimeout
{
    std::chrono::milliseconds duration;
    std::string strText; // as the operator wrote it, for messages
};

struct SSendOptions
{
    std::string strFile;
    std::vector<std::string> addresses;
    std::vector<std::string> addressFrom; // where each address came from, for messages
    std::size_t nParallel = 0;            // at most this many at once; 0: all
    unsigned nPort = RESCUE_PORT;
    ERebootChoice reboot = ERebootChoice::Ask;
    STimeout connectTimeout{std::chrono::seconds(10), "10"};
    STimeout grantTimeout{std::chrono::seconds(30), "30"};
    STimeout verdictTimeout{std::chrono::seconds(600), "600"};
    STimeout idleTimeout{std::chrono::seconds(600), "600"};
    bool bQuiet = false;
    bool bJson = false;
    bool bAllowEmpty = false; // send a packet file of 0 bytes
    // How long to wait for a program that holds FILE locked; zero: not at all.
    STimeout waitLock{std::chrono::milliseconds(0), "0"};
    std::string strJsonFile; // --json-file: the record there as well; "" for none
    STimeout deadline{std::chrono::milliseconds(0), "0"}; // the whole run's bound; 0: none
    unsigned nRetries = 0;                                // more attempts for a failure before any work
    STimeout retryDelay{std::chrono::seconds(1), "1"};    // before the first retry; doubles after each
    // Earlier runs' JSON records, in the order given: the addresses they
    // rescued are left out, and carried in this run's record.
    std::vector<std::string> resumeFrom;
    bool bDryRun = false; // check everything, contact nothing
    // The image's SHA-256 as the operator expects it (--expect-sha256 HEX,
    // lower-case), or the file that says it (--expect-sha256 @FILE); either
    // takes the place of the look beside the image for a published checksum,
    // which --no-published-checksum turns off.
    std::string strExpectSha256;
    std::string strExpectSha256File;
    bool bNoPublishedChecksum = false;

    // --scan: knock at these addresses instead of rescuing anything; each
    // probe waits scanTimeout (--connect-timeout), nScanAtOnce at a time
    // (--parallel).
    bool bScan = false;
    std::vector<std::uint32_t> scanAddresses;
    std::chrono::milliseconds scanTimeout = PROBE_TIMEOUT;
    std::size_t nScanAtOnce = PROBES_AT_ONCE;
};

enum class ESendAction
{
    Run,
    Help,
    Version,
    BadUsage,
};

struct SSendCommand
{
    ESendAction action = ESendAction::Run;
    SSendOptions options;
    std::string strError; // for BadUsage: one line saying what was expected and what came
};

// args excludes the program name. Reads the address files it names.
SSendCommand ParseSendCommand(const std::vector<std::string>& args);
const char* SendUsageText();
// Says on standard error what is wrong with the command line (or the run it
// asks for), and where to look; also in a message box where the console goes
// with the program (kit/tool/UsageError.h): facts and pBoxes are for tests.
void SayUsageError(const std::string& strError, const SConsoleFacts& facts = KitConsoleFacts(),
                   IMessageBoxes* pBoxes = nullptr);
