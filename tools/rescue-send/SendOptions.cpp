#include "SendOptions.h"

#include <algorithm>
#include <functional>
#include <optional>

#include <QtGlobal>

#include "kit/StdStreams.h"
#include "kit/Translation.h"
#include "kit/tool/RecordFile.h"
#include "probe/ProbeRange.h"
#include "transfer/PublishedChecksum.h"

namespace {
// Whole decimal digits only: no sign, no spaces, no exponent.
bool IsDigits(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<unsigned> ParsePort(const std::string& strText)
{
    if (!IsDigits(strText) || strText.size() > 5)
        return std::nullopt;
    const unsigned long nPort = std::stoul(strText);
    if (nPort < 1 || nPort > 65535)
        return std::nullopt;
    return static_cast<unsigned>(nPort);
}

// Seconds as a plain decimal: "30", "0.5". Up to eight digits before the point,
// which is three years and then some.
std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& strText)
{
    const auto nDot = strText.find('.');
    const std::string strWhole = strText.substr(0, nDot);
    const std::string strFraction = nDot == std::string::npos ? "" : strText.substr(nDot + 1);
    if (!IsDigits(strWhole) || strWhole.size() > 8 || (nDot != std::string::npos && !IsDigits(strFraction)))
        return std::nullopt;
    // In whole digits, not through the C library, whose decimal sign is the
    // locale's (a comma in German) once the application has set it.
    const std::string strTenthsOfMs = (strFraction + "0000").substr(0, 4);
    const long long nTenths = std::stoll(strTenthsOfMs);
    long long nMs = std::stoll(strWhole) * 1000 + nTenths / 10 + (nTenths % 10 >= 5 ? 1 : 0);
    if (nMs == 0 && strFraction.find_first_not_of('0') != std::string::npos)
        nMs = 1; // a tiny limit is still a limit, not "for ever"
    return std::chrono::milliseconds(nMs);
}

SSendCommand BadUsage(std::string strError)
{
    SSendCommand command;
    command.action = ESendAction::BadUsage;
    command.strError = std::move(strError);
    return command;
}

// More at once than any system's descriptors allow is refused later, with the
// figures; this only keeps the number sane.
constexpr unsigned long MAX_PARALLEL = 1'000'000;

std::optional<std::size_t> ParseParallel(const std::string& strText)
{
    if (!IsDigits(strText) || strText.size() > 7)
        return std::nullopt;
    const unsigned long n = std::stoul(strText);
    if (n < 1 || n > MAX_PARALLEL)
        return std::nullopt;
    return static_cast<std::size_t>(n);
}

struct SParse
{
    SSendCommand command;
    bool bRebootGiven = false;
    std::vector<std::string> addressFiles;
    std::vector<std::string> given; // each option's long name, as met
};

// What an option's apply returns when the value is not what pszExpected
// describes; the parser words the error.
constexpr char BAD_VALUE[] = "!";

struct SSendOption
{
    const char* pszName;
    const char* pszShort;    // nullptr when there is none
    const char* pszExpected; // nullptr for a flag; else what its value must look like
    // Takes the option (and its value); returns why not, or nothing.
    std::function<std::string(SParse&, const std::string&)> apply;
};

std::string BadValue(const SSendOption& option, const std::string& strValue)
{
    return KitSay(KitTranslate("RescueSend", "invalid value '%1' for %2 (expected %3)"),
                  {strValue, option.pszName, KitTranslate("RescueSend", option.pszExpected)});
}

const std::vector<SSendOption>& Options()
{
    auto action = [](ESendAction eAction) {
        return [eAction](SParse& p, const std::string&) {
            p.command.action = eAction;
            return std::string();
        };
    };
    auto flag = [](bool SSendOptions::*pMember) {
        return [pMember](SParse& p, const std::string&) {
            p.command.options.*pMember = true;
            return std::string();
        };
    };
    auto reboot = [](ERebootChoice choice) {
        return [choice](SParse& p, const std::string&) {
            if (p.bRebootGiven && p.command.options.reboot != choice)
                return KitTranslate("RescueSend", "--reboot and --no-reboot cannot be given together");
            p.command.options.reboot = choice;
            p.bRebootGiven = true;
            return std::string();
        };
    };
    auto timeout = [](STimeout SSendOptions::*pMember) {
        return [pMember](SParse& p, const std::string& strValue) {
            const auto duration = ParseSeconds(strValue);
            if (!duration)
                return std::string(BAD_VALUE);
            p.command.options.*pMember = STimeout{*duration, strValue};
            return std::string();
        };
    };
    static const std::vector<SSendOption> s_options = {
        {"--help", "-h", nullptr, action(ESendAction::Help)},
        {"--version", nullptr, nullptr, action(ESendAction::Version)},
        {"--quiet", "-q", nullptr, flag(&SSendOptions::bQuiet)},
        {"--json", nullptr, nullptr, flag(&SSendOptions::bJson)},
        {"--allow-empty", nullptr, nullptr, flag(&SSendOptions::bAllowEmpty)},
        {"--wait-lock", nullptr, QT_TRANSLATE_NOOP("RescueSend", "seconds, like 30 or 0.5; 0 does not wait"),
         timeout(&SSendOptions::waitLock)},
        {"--scan", nullptr, nullptr, flag(&SSendOptions::bScan)},
        {"--reboot", nullptr, nullptr, reboot(ERebootChoice::Yes)},
        {"--no-reboot", nullptr, nullptr, reboot(ERebootChoice::No)},
        {"--port", nullptr, QT_TRANSLATE_NOOP("RescueSend", "a port number from 1 to 65535"),
         [](SParse& p, const std::string& strValue) {
             const auto nPort = ParsePort(strValue);
             if (!nPort)
                 return std::string(BAD_VALUE);
             p.command.options.nPort = *nPort;
             return std::string();
         }},
        {"--connect-timeout", nullptr, QT_TRANSLATE_NOOP("RescueSend", "seconds, like 10 or 0.5"),
         timeout(&SSendOptions::connectTimeout)},
        {"--grant-timeout", nullptr, QT_TRANSLATE_NOOP("RescueSend", "seconds, like 30 or 0.5"),
         timeout(&SSendOptions::grantTimeout)},
        {"--verdict-timeout", nullptr,
         QT_TRANSLATE_NOOP("RescueSend", "seconds, like 600 or 0.5; 0 waits for ever"),
         timeout(&SSendOptions::verdictTimeout)},
        {"--idle-timeout", nullptr,
         QT_TRANSLATE_NOOP("RescueSend", "seconds, like 600 or 0.5; 0 waits for ever"),
         timeout(&SSendOptions::idleTimeout)},
        {"--deadline", nullptr,
         QT_TRANSLATE_NOOP("RescueSend", "seconds for the whole run, like 3600 or 0.5; 0 for none"),
         timeout(&SSendOptions::deadline)},
        {"--json-file", nullptr, QT_TRANSLATE_NOOP("RescueSend", "a path for the JSON record"),
         [](SParse& p, const std::string& strValue) {
             if (strValue.empty())
                 return std::string(BAD_VALUE);
             p.command.options.strJsonFile = strValue;
             return std::string();
         }},
        {"--retries", nullptr, QT_TRANSLATE_NOOP("RescueSend", "a number of retries from 0 to 100"),
         [](SParse& p, const std::string& strValue) {
             if (!IsDigits(strValue) || strValue.size() > 3 || std::stoul(strValue) > 100)
                 return std::string(BAD_VALUE);
             p.command.options.nRetries = static_cast<unsigned>(std::stoul(strValue));
             return std::string();
         }},
        {"--retry-delay", nullptr, QT_TRANSLATE_NOOP("RescueSend", "seconds, like 1 or 0.5"),
         timeout(&SSendOptions::retryDelay)},
        {"--resume-from", nullptr,
         QT_TRANSLATE_NOOP("RescueSend", "the JSON record of an earlier run (--json-file)"),
         [](SParse& p, const std::string& strValue) {
             if (strValue.empty())
                 return std::string(BAD_VALUE);
             p.command.options.resumeFrom.push_back(strValue);
             return std::string();
         }},
        {"--dry-run", nullptr, nullptr, flag(&SSendOptions::bDryRun)},
        {"--expect-sha256", nullptr,
         QT_TRANSLATE_NOOP("RescueSend",
                           "a SHA-256 of 64 hexadecimal digits, or @FILE for a file that holds one"),
         [](SParse& p, const std::string& strValue) {
             SSendOptions& options = p.command.options;
             options.strExpectSha256.clear();
             options.strExpectSha256File.clear();
             if (strValue.size() > 1 && strValue[0] == '@') {
                 options.strExpectSha256File = strValue.substr(1);
                 return std::string();
             }
             const auto digest = ReadSha256Hex(strValue);
             if (!digest)
                 return std::string(BAD_VALUE);
             options.strExpectSha256 = *digest;
             return std::string();
         }},
        {"--no-published-checksum", nullptr, nullptr, flag(&SSendOptions::bNoPublishedChecksum)},
        {"--parallel", nullptr, QT_TRANSLATE_NOOP("RescueSend", "a number of transfers from 1 to 1000000"),
         [](SParse& p, const std::string& strValue) {
             const auto nParallel = ParseParallel(strValue);
             if (!nParallel)
                 return std::string(BAD_VALUE);
             p.command.options.nParallel = *nParallel;
             return std::string();
         }},
        // Read once the command line is known to be good, so that a mistake
        // after it does not cost a read of standard input.
        {"--addresses", nullptr,
         QT_TRANSLATE_NOOP("RescueSend", "a file of addresses, one per line, or - for standard input"),
         [](SParse& p, const std::string& strValue) {
             p.addressFiles.push_back(strValue);
             return std::string();
         }},
    };
    return s_options;
}
// The record is emptied when the run starts: a record that is one of the
// run's inputs, by whatever name it is reached, would destroy it.
std::string FindRecordOverInput(const std::string& strRecord, const std::string& strFile,
                                const std::vector<std::string>& addressFiles,
                                const std::vector<std::string>& resumeFrom)
{
    if (strRecord.empty())
        return {};
    const auto over = [&](const std::string& strInput, const char* pszWhat) {
        return KitSay(KitTranslate("RescueSend", "--json-file '%1' is the same file as %2 '%3', which the "
                                                 "record would overwrite; expected another file for this "
                                                 "run's record"),
                      {strRecord, KitTranslate("RescueSend", pszWhat), strInput});
    };
    if (KitIsSameFile(strRecord, strFile))
        return over(strFile, QT_TRANSLATE_NOOP("RescueSend", "the packet file"));
    for (const std::string& strList : addressFiles)
        if (strList != "-" && KitIsSameFile(strRecord, strList))
            return over(strList, QT_TRANSLATE_NOOP("RescueSend", "the address list"));
    for (const std::string& strEarlier : resumeFrom)
        if (strEarlier == strRecord || KitIsSameFile(strRecord, strEarlier))
            return KitSay(KitTranslate("RescueSend", "--json-file '%1' is the record --resume-from reads; "
                                                     "expected another file for this run's record"),
                          {strRecord});
    return {};
}

// A scan knocks at a port and sends nothing: of the options, only those that
// shape the knocking and its output apply, and every argument is a range.
SSendCommand FinishScan(SParse& parse, const std::vector<std::string>& positional)
{
    static const char* const SCAN_OPTIONS[] = {
        "--scan", "--port", "--connect-timeout", "--parallel", "--json", "--json-file", "--quiet"};
    const auto isGiven = [&](const std::string& strName) {
        return std::find(parse.given.begin(), parse.given.end(), strName) != parse.given.end();
    };
    for (const std::string& strName : parse.given)
        if (std::find(std::begin(SCAN_OPTIONS), std::end(SCAN_OPTIONS), strName) == std::end(SCAN_OPTIONS))
            return BadUsage(KitSay(
                KitTranslate("RescueSend", "option '%1' cannot be used with --scan (a scan sends nothing; "
                                           "expected only --port, --connect-timeout, --parallel, --json, "
                                           "--json-file or --quiet)"),
                {strName}));
    if (positional.empty())
        return BadUsage(KitTranslate("RescueSend", "missing RANGE after --scan (expected: rescue-send --scan "
                                                   "[options] RANGE..., like 192.168.1.0/24)"));
    SSendOptions& options = parse.command.options;
    if (const std::string strError = ExpandProbeRanges(positional, options.scanAddresses); !strError.empty())
        return BadUsage(strError);
    if (isGiven("--connect-timeout")) {
        // A probe that waited for ever would hold the scan for minutes on
        // every silent address.
        if (options.connectTimeout.duration.count() == 0)
            return BadUsage(
                KitSay(KitTranslate("RescueSend", "invalid value '%1' for --connect-timeout with --scan "
                                                  "(expected seconds above 0, like 0.3)"),
                       {options.connectTimeout.strText}));
        options.scanTimeout = options.connectTimeout.duration;
    }
    if (isGiven("--parallel"))
        options.nScanAtOnce = options.nParallel;
    return parse.command;
}
} // namespace

SSendCommand ParseSendCommand(const std::vector<std::string>& args)
{
    SParse parse;
    std::vector<std::string> positional;
    std::vector<std::size_t> positionalIndex;
    bool bOptionsEnded = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& strArg = args[i];
        if (bOptionsEnded || strArg.size() < 2 || strArg[0] != '-') {
            positional.push_back(strArg);
            positionalIndex.push_back(i);
            continue;
        }
        if (strArg == "--") {
            bOptionsEnded = true;
            continue;
        }
        // Options with a value also come as "--name=VALUE"; flags never do.
        const std::string strName = strArg.substr(0, strArg.find('='));
        const bool bInline = strName.size() < strArg.size();
        const SSendOption* pOption = nullptr;
        for (const auto& option : Options())
            if (strName == option.pszName || (option.pszShort && strName == option.pszShort))
                pOption = &option;
        if (!pOption || (bInline && !pOption->pszExpected))
            return BadUsage(KitSay(KitTranslate("RescueSend", "unknown option '%1'"), {strArg}));

        std::string strValue;
        if (pOption->pszExpected) {
            if (bInline)
                strValue = strArg.substr(strName.size() + 1);
            else if (i + 1 < args.size())
                strValue = args[++i];
            else
                return BadUsage(KitSay(KitTranslate("RescueSend", "option '%1' needs a value (%2)"),
                                       {pOption->pszName, KitTranslate("RescueSend", pOption->pszExpected)}));
        }
        parse.given.push_back(pOption->pszName);
        const std::string strWhy = pOption->apply(parse, strValue);
        if (strWhy == BAD_VALUE)
            return BadUsage(BadValue(*pOption, strValue));
        if (!strWhy.empty())
            return BadUsage(strWhy);
        if (parse.command.action != ESendAction::Run)
            return parse.command;
    }

    SSendCommand& command = parse.command;
    SSendOptions& options = command.options;
    if (options.bScan)
        return FinishScan(parse, positional);
    if (positional.empty())
        return BadUsage(KitTranslate(
            "RescueSend", "missing FILE and ADDRESS (expected: rescue-send [options] FILE ADDRESS...)"));
    if (positional.size() == 1 && parse.addressFiles.empty())
        return BadUsage(
            KitSay(KitTranslate("RescueSend", "missing ADDRESS after FILE '%1'"), {positional[0]}));
    options.strFile = positional[0];
    // The arguments' addresses first, then each file's, in the order given.
    std::vector<SAddressEntry> entries;
    for (std::size_t i = 1; i < positional.size(); ++i) {
        const std::string strError = ExpandAddressItem(
            positional[i],
            KitSay(KitTranslate("RescueSend", "argument %1"), {std::to_string(positionalIndex[i] + 1)}),
            entries);
        if (!strError.empty())
            return BadUsage(strError);
    }
    if (const std::string strError = FindDuplicateAddressFile(parse.addressFiles); !strError.empty())
        return BadUsage(strError);
    for (const std::string& strPath : parse.addressFiles) {
        const std::string strError = ReadAddressFile(strPath, entries);
        if (!strError.empty())
            return BadUsage(strError);
    }
    if (const std::string strError =
            FindRecordOverInput(options.strJsonFile, options.strFile, parse.addressFiles, options.resumeFrom);
        !strError.empty())
        return BadUsage(strError);
    if (entries.empty())
        return BadUsage(KitTranslate(
            "RescueSend", "no ADDRESS in the address files (expected one address or range per line)"));
    if (const std::string strError = FindDuplicateAddress(entries); !strError.empty())
        return BadUsage(strError);
    for (const SAddressEntry& entry : entries) {
        options.addresses.push_back(entry.strAddress);
        options.addressFrom.push_back(entry.strFrom);
    }
    return command;
}

const char* SendUsageText()
{
    return R"(Usage: rescue-send [options] FILE ADDRESS...
       rescue-send [options] --addresses LIST FILE [ADDRESS...]
       rescue-send [options] --scan RANGE...
Rescue Zentro MCUs waiting in rescue mode by sending them the packet file FILE.
Each ADDRESS is a dotted IPv4 address, or a range of its last number such as
192.168.1.20-40; several addresses rescue several MCUs in parallel, one
connection each, with one summary line per address at the end. The same
address may not be given twice.
With --scan, nothing is sent: each address of each RANGE (a network such as
192.168.1.0/24, a range such as 10.0.0.20-60, or one address) is asked for a
connection on the rescue port, closed at once, and every address that accepted
is printed, one per line, as it answers. An answer means that something listens
on the port, not that it is an MCU. Its output can feed --addresses -.

Options:
  --addresses LIST       read more addresses from the file LIST (- for standard
                         input): one address or range per line, blank lines and
                         '#' comments ignored; may be given several times
  --parallel N           run at most N transfers at once; the others wait in
                         order (default: all at once)
  --port N               the MCUs' rescue port (default 7777)
  --scan                 find what listens on the rescue port in each RANGE
                         instead of sending; --connect-timeout is then each
                         probe's wait (default 0.3), --parallel the probes at
                         once (default 128)
  --reboot               reboot each rescued MCU without asking
  --no-reboot            never reboot; with neither option the question is
                         asked on a terminal, and answered No when standard
                         input is not a terminal
  --allow-empty          send FILE even when it is empty (refused otherwise:
                         an MCU would take 0 bytes as a complete image)
  --wait-lock S          wait up to S seconds for a program that holds FILE
                         locked (default 0: fail at once, naming it where the
                         system can tell)
  --connect-timeout S    seconds to wait for the connection (default 10)
  --grant-timeout S      seconds to wait for the MCU's channel grant (default 30)
  --idle-timeout S       seconds the MCU may acknowledge no data during the
                         transfer, its last bytes included (default 600; 0 waits
                         for ever)
  --verdict-timeout S    seconds to wait for the MCU's verdict once it holds
                         the whole file (default 600; 0 waits for ever)
  -q, --quiet            no progress on standard error
  --json                 one JSON object per line on standard output for each
                         event: start (the file's size and SHA-256, once,
                         and the SHA-256 expected of it and its source),
                         carried, connected, granted, progress, sent, result,
                         rebooted, error, end (one per address) and summary;
                         the summary lines then go to standard error
  --json-file PATH       write the JSON events to PATH as well, so that the
                         record outlives a closed pipe or a dropped session:
                         created, locked, then emptied; refused (64) when it
                         is FILE, an --addresses list or a --resume-from
                         record, or another run writes it (--wait-lock waits)
  --deadline S           seconds for the whole run; addresses it cuts end with
                         reason deadline, status 5 (default 0: none)
  --retries N            try an address up to N more times (default 0) after a
                         failure before any work began: a refused or timed-out
                         connection, no grant in time, a connection lost or
                         vanished before the end of the file; never after a
                         stall (the MCU may be erasing its flash) nor after the
                         end of the file; the exit uses the last attempt
  --retry-delay S        seconds before the first retry (default 1), doubled
                         before each further one
  --resume-from JSON     rescue the addresses given minus those that ended
                         rescued in an earlier run's JSON record (or that it
                         carried); may be given several times; refused when
                         the records name another image; 0 when none is left
  --expect-sha256 HEX    send FILE only if its SHA-256 is HEX (64 hexadecimal
                         digits); @PATH reads it from the file PATH, in any
                         form sha256sum writes; takes the place of the look
                         for a published checksum
  --no-published-checksum
                         do not look for FILE.sha256 or SHA256SUMS beside FILE
                         (by default a checksum published there must match)
  --dry-run              check the addresses, the file and its SHA-256 and the
                         open-file limit, then stop: nothing is contacted;
                         with --json or --json-file the plan is a record
  --version              print the version and exit
  -h, --help             print this help and exit
Seconds may have a fraction (0.5); a timeout of 0 waits for ever. Whatever the
timeouts, an MCU from which nothing at all comes back for 90 s (no answer even
to TCP's own probes) counts as vanished, in every phase: status 4.
FILE is opened once for the whole run and every transfer reads that one open
file; several runs may read it at once. A transfer whose image changed since
the start gets no end message.

Exit status:
  0   every address rescued; with --scan, at least one address answered
  1   invalid channel number
  2   invalid packet file
  3   the MCU answered with another result status
  4   connection failed or lost (also: closed by the MCU before its verdict);
      with --scan, no address answered
  5   a timeout
  6   the packet file cannot be opened or read, or is empty
  7   the packet file changed during the run (image-changed); that address
      got no end message
  8   the packet file is not the one its published or expected checksum
      names (checksum-mismatch); nothing was contacted
  64  bad usage, or more transfers at once than the system's open-file
      limit allows (nothing is sent then)
  74  the --json-file record could not be written whole (a full disk); over
      the addresses' statuses
  129 hung up (SIGHUP: the terminal or the session went); 130 interrupted
      (Ctrl-C); 143 terminated (SIGTERM, or on Windows the console closed);
      141 standard output closed (a reader such as head went away); each
      still ends every address and writes the summary; only when it ended an
      address early, otherwise the addresses' status stands
With several addresses, the status of the first failing address in argument
order.
)";
}

void SayUsageError(const std::string& strError, const SConsoleFacts& facts, IMessageBoxes* pBoxes)
{
    const std::string strTry = KitTranslate("RescueSend", "Try 'rescue-send --help'.");
    KitPrintStd(EStdStream::Err, "rescue-send: %s\n%s\n", strError.c_str(), strTry.c_str());
    KitShowUsageErrorBox(strError + "\n\n" + strTry, "rescue-send", facts, pBoxes);
}
