#include "PeerOptions.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <string_view>

#include "kit/IPv4Text.h"

namespace {
constexpr unsigned MAX_BAD_LENGTH = 0xFFFF;

template <class T> std::string ParseNumber(std::string_view strValue, T nMax, T& nOut)
{
    T n{};
    const auto [pEnd, ec] = std::from_chars(strValue.data(), strValue.data() + strValue.size(), n);
    if (ec != std::errc() || pEnd != strValue.data() + strValue.size() || strValue.empty() || n > nMax)
        return "expects a number from 0 to " + std::to_string(nMax) + ", got '" + std::string(strValue) + "'";
    nOut = n;
    return {};
}

template <class T, class U> std::string ParseInto(std::string_view strValue, T nMax, U& out)
{
    T n{};
    std::string strWhy = ParseNumber(strValue, nMax, n);
    if (strWhy.empty())
        out = static_cast<U>(n);
    return strWhy;
}

std::string ParseHex(std::string_view strValue, std::vector<std::uint8_t>& out)
{
    auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < strValue.size(); i += 2) {
        const int nHigh = digit(strValue[i]), nLow = digit(strValue[i + 1]);
        if (nHigh < 0 || nLow < 0)
            break;
        bytes.push_back(static_cast<std::uint8_t>(nHigh << 4 | nLow));
    }
    if (strValue.empty() || bytes.size() * 2 != strValue.size())
        return "expects an even number of hex digits such as 0300000402, got '" + std::string(strValue) + "'";
    out = std::move(bytes);
    return {};
}

std::string ParseListen(std::string_view strValue, SPeerConfig& config)
{
    const std::string strError =
        "expects ADDR:PORT with an IPv4 address, such as 127.0.0.1:7777, got '" + std::string(strValue) + "'";
    const auto nColon = strValue.rfind(':');
    if (nColon == std::string_view::npos)
        return strError;
    const auto address = KitParseIPv4(strValue.substr(0, nColon));
    if (!address)
        return strError;
    std::uint16_t nPort = 0;
    if (!ParseInto(strValue.substr(nColon + 1), 65535u, nPort).empty())
        return strError;
    config.listen.push_back({KitIPv4Text(*address), nPort});
    return {};
}

struct SOption
{
    const char* pszName;
    const char* pszValue; // nullptr for a flag
    const char* pszHelp;
    std::function<std::string(SPeerConfig&, std::string_view)> apply;
};

const std::vector<SOption>& Options()
{
    using P = SPeerOptions;
    auto flag = [](bool P::*pMember) {
        return [pMember](SPeerConfig& c, std::string_view) {
            c.peer.*pMember = true;
            return std::string();
        };
    };
    auto bytes = [](std::optional<std::uint64_t> P::*pMember) {
        return [pMember](SPeerConfig& c, std::string_view v) {
            return ParseInto(v, UINT64_MAX, c.peer.*pMember);
        };
    };
    static const std::vector<SOption> s_options = {
        {"--listen", "ADDR:PORT",
         "listen there (default 127.0.0.1:7777; port 0 picks a free port); repeat it to listen on several "
         "addresses, where a later port 0 means the first address's port",
         [](SPeerConfig& c, std::string_view v) { return ParseListen(v, c); }},
        {"--channel", "N", "grant value sent for each start request (default 5); its low byte is the channel",
         [](SPeerConfig& c, std::string_view v) { return ParseInto(v, UINT32_MAX, c.peer.nGrantValue); }},
        {"--status", "N", "status of the result sent after MSG_END (default 0)",
         [](SPeerConfig& c, std::string_view v) { return ParseInto(v, 255u, c.peer.nStatus); }},
        {"--once", nullptr, "serve one connection, then exit 0",
         [](SPeerConfig& c, std::string_view) {
             c.bOnce = true;
             return std::string();
         }},
        {"--save", "DIR",
         "store each received packet file in DIR under its announced name (one starting with . or - as "
         "_NAME); leftover partial files of killed runs are removed at start",
         [](SPeerConfig& c, std::string_view v) {
             c.strSaveDir = v;
             return std::string();
         }},
        {"--save-failed-status", "N",
         "status of the result when --save could not keep the file: a refused or taken name, a full disk, "
         "--save-max passed (default 3)",
         [](SPeerConfig& c, std::string_view v) { return ParseInto(v, 255u, c.peer.nSaveFailedStatus); }},
        {"--save-max", "BYTES",
         "keep at most BYTES of one connection's file with --save, so that no client can fill the disk "
         "(default 4294967296, 4 GiB)",
         [](SPeerConfig& c, std::string_view v) { return ParseInto(v, UINT64_MAX, c.nSaveMaxBytes); }},
        {"--idle-timeout", "SECONDS",
         "close a connection that has sent nothing for SECONDS while no answer of its was due (default "
         "300; 0 never)",
         [](SPeerConfig& c, std::string_view v) { return ParseInto(v, 86400u, c.nIdleTimeoutS); }},
        {"--discard", nullptr, "neither hash nor store the payload (for benchmarks)", flag(&P::bDiscard)},
        {"--raw-discard", nullptr,
         "count the bytes received without parsing or answering them: the raw TCP receiver that "
         "benchmarks compare with --discard",
         [](SPeerConfig& c, std::string_view) {
             c.bRawDiscard = true;
             return std::string();
         }},
        {"--trace", nullptr, "print one line for every message received", flag(&P::bTrace)},
        {"--grant-255-first", nullptr, "send a grant of 255 (no channel) before the real grant",
         flag(&P::bGrant255First)},
        {"--no-grant", nullptr, "never send a grant", flag(&P::bNoGrant)},
        {"--result-before-grant", nullptr,
         "send a result right after the start request, before the grant (the result after MSG_END "
         "still follows; add --no-grant for no grant at all)",
         flag(&P::bResultBeforeGrant)},
        {"--result-channel", "N", "name channel N in the result instead of the granted one",
         [](SPeerConfig& c, std::string_view v) { return ParseInto(v, 255u, c.peer.resultChannel); }},
        {"--second-grant", "N", "send another grant of value N straight after the real grant",
         [](SPeerConfig& c, std::string_view v) { return ParseInto(v, UINT32_MAX, c.peer.secondGrant); }},
        {"--drip", nullptr, "write every reply one byte at a time, 2 ms apart", nullptr},
        {"--join", nullptr, "write all replies that are ready at one moment in one write", nullptr},
        {"--bad-header", nullptr, "send a grant with TPKT version 4 before the grant", flag(&P::bBadHeader)},
        {"--bad-length", "N",
         "send a TPKT header with length field N (then N-4 zero bytes if N > 4) before the grant",
         [](SPeerConfig& c, std::string_view v) { return ParseInto(v, MAX_BAD_LENGTH, c.peer.badLength); }},
        {"--short-grant", nullptr, "send a grant of 8 bytes instead of 9, instead of the real grant",
         flag(&P::bShortGrant)},
        {"--short-result", nullptr, "send a result of 6 bytes instead of 7 (no status byte)",
         flag(&P::bShortResult)},
        {"--send-before-grant", "HEX", "write these raw bytes after the start request, before the grant",
         [](SPeerConfig& c, std::string_view v) { return ParseHex(v, c.peer.beforeGrant); }},
        {"--close-after", "N", "close the connection once N payload bytes have arrived",
         bytes(&P::closeAfter)},
        {"--reset-after", "N", "reset the connection (TCP RST) once N payload bytes have arrived",
         bytes(&P::resetAfter)},
        {"--stop-reading-after", "N",
         "stop reading once N payload bytes have arrived, keeping the connection open",
         bytes(&P::stopReadingAfter)},
        {"--half-close", nullptr, "after MSG_END shut down the sending side and never send a result",
         flag(&P::bHalfClose)},
        {"--read-rate", "BYTES",
         "take at most BYTES a second from each connection, in small reads 10 ms apart, like a slow MCU "
         "(0, the default: as fast as they come)",
         [](SPeerConfig& c, std::string_view v) { return ParseInto(v, UINT64_MAX, c.nReadRate); }},
        {"--receive-buffer", "BYTES",
         "give each connection a receive buffer of BYTES, like an MCU with little memory: what the client "
         "has sent and this buffer holds counts as taken (the system may hold more; \"receive buffer\" "
         "says how much)",
         [](SPeerConfig& c, std::string_view v) { return ParseInto(v, 0x40000000, c.nReceiveBuffer); }},
        {"--refuse-first", "N",
         "reset the first N connections to each listening address at their start request, before any "
         "grant (a rescue service not ready yet)",
         [](SPeerConfig& c, std::string_view v) { return ParseInto(v, 1000000u, c.peer.nRefuseFirst); }},
        {"--verdict-delay", "MS", "wait MS milliseconds after MSG_END before sending the result",
         [](SPeerConfig& c, std::string_view v) { return ParseInto(v, 3600000, c.peer.nVerdictDelayMs); }},
        {"--version", nullptr, "print the version and exit", nullptr},
        {"--help", nullptr, "print this help and exit", nullptr},
    };
    return s_options;
}

} // namespace

EPeerParse ParsePeerArgs(const std::vector<std::string>& args, SPeerConfig& config, std::string& strError)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string strArg = args[i];
        std::optional<std::string> inlineValue;
        if (const auto nEq = strArg.find('='); strArg.rfind("--", 0) == 0 && nEq != std::string::npos) {
            inlineValue = strArg.substr(nEq + 1);
            strArg.resize(nEq);
        }
        const SOption* pOption = nullptr;
        for (const auto& option : Options())
            if (strArg == option.pszName)
                pOption = &option;
        if (!pOption) {
            strError =
                (strArg.rfind("--", 0) == 0 ? "unknown option '" : "unexpected argument '") + strArg + "'";
            return EPeerParse::Usage;
        }
        if (strArg == "--help")
            return EPeerParse::Help;
        if (strArg == "--version")
            return EPeerParse::Version;
        if (!pOption->pszValue && inlineValue) {
            strError = strArg + " takes no value";
            return EPeerParse::Usage;
        }
        std::string strValue;
        if (pOption->pszValue) {
            if (inlineValue) {
                strValue = *inlineValue;
            } else if (i + 1 < args.size()) {
                strValue = args[++i];
            } else {
                strError = strArg + " expects " + pOption->pszValue;
                return EPeerParse::Usage;
            }
        }
        if (strArg == "--drip")
            config.bDrip = true;
        else if (strArg == "--join")
            config.bJoin = true;
        else if (std::string strWhy = pOption->apply(config, strValue); !strWhy.empty()) {
            strError = strArg + " " + strWhy;
            return EPeerParse::Usage;
        }
    }
    if (config.listen.empty())
        config.listen.push_back({"127.0.0.1", RESCUE_PORT});
    if (config.peer.bDiscard && !config.strSaveDir.empty()) {
        strError = "--save and --discard exclude each other";
        return EPeerParse::Usage;
    }
    if (config.bRawDiscard && !config.strSaveDir.empty()) {
        strError = "--save and --raw-discard exclude each other";
        return EPeerParse::Usage;
    }
    return EPeerParse::Run;
}

std::string PeerHelpText()
{
    std::string s =
        "Usage: rescue-peer [OPTION]...\n"
        "A simulated Zentro MCU in rescue mode. It grants each start request a channel,\n"
        "receives the packet file and answers MSG_END with a result. It serves several\n"
        "clients at once and prints one line per finished connection:\n"
        "  done peer=ADDR:PORT name=NAME bytes=N sha256=HEX status=S reboot=yes|no end=yes|no data=D\n"
        "       mcu=ADDR:PORT\n"
        "(on one line; mcu is where the client reached it, as every line says; status and\n"
        "sha256 are - when no result was sent or with --discard; name bytes outside\n"
        "0x21..0x7E and \\ \" = are written as \\xHH). Client errors go to stderr.\n\n"
        "Options:\n";
    constexpr std::size_t nIndent = 28, nWidth = 79;
    for (const auto& option : Options()) {
        std::string strLine = std::string("  ") + option.pszName;
        if (option.pszValue)
            strLine += std::string(" ") + option.pszValue;
        strLine.resize(std::max(strLine.size() + 2, nIndent), ' ');
        std::string_view strHelp = option.pszHelp;
        while (!strHelp.empty()) {
            std::size_t nTake = strHelp.size();
            if (strLine.size() + nTake > nWidth) {
                nTake = strHelp.rfind(' ', nWidth - strLine.size());
                if (nTake == std::string_view::npos)
                    nTake = strHelp.find(' ');
            }
            strLine += strHelp.substr(0, nTake);
            strHelp.remove_prefix(std::min(strHelp.size(), nTake + 1));
            s += strLine + "\n";
            strLine.assign(nIndent, ' ');
        }
    }
    s += "\nExit status: 0 when stopped by SIGTERM or SIGINT or after --once; 64 for bad\n"
         "usage; 1 when it cannot listen or cannot open the --save folder.";
    return s;
}
