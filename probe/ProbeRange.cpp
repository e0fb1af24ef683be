#include "probe/ProbeRange.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_set>

#include "kit/IPv4Text.h"
#include "kit/Translation.h"

namespace {
// The errors are said in the operator's language: the Find MCUs window's and
// rescue-send's alike.
std::string Expected()
{
    return KitTranslate("ProbeRange",
                        "expected a network like 192.168.1.0/24, a range of the last number like "
                        "10.0.0.20-60, or one address like 10.0.0.7");
}

std::string Quoted(std::string_view strText)
{
    return "'" + std::string(strText) + "'";
}

std::uint32_t PrefixMask(unsigned nPrefix)
{
    return nPrefix == 0 ? 0 : ~std::uint32_t{0} << (32 - nPrefix);
}

std::string CheckRange(std::string_view strText, const SProbeRange& range)
{
    if (range.nFirst == 0)
        return KitSay(KitTranslate("ProbeRange", "%1 includes 0.0.0.0, which is no host's address (%2)"),
                      {Quoted(strText), Expected()});
    if (range.Size() > MAX_PROBE_ADDRESSES)
        return KitSay(KitTranslate("ProbeRange",
                                   "%1 covers %2 addresses (expected at most %3 in one search, a /16 "
                                   "or smaller)"),
                      {Quoted(strText), std::to_string(range.Size()), std::to_string(MAX_PROBE_ADDRESSES)});
    return {};
}

std::string ParseNetwork(std::string_view strText, const SIPv4Spelling& spelling, SProbeRange& range)
{
    if (spelling.fault == EIPv4Fault::BadPrefixLength) {
        const std::string_view strTrimmed = KitIPv4Trimmed(strText);
        return KitSay(KitTranslate("ProbeRange",
                                   "%1 has the prefix length %2 (expected a number from 0 to 32 after "
                                   "the slash, like 192.168.1.0/24)"),
                      {Quoted(strText), Quoted(strTrimmed.substr(strTrimmed.find('/') + 1))});
    }
    if (spelling.fault != EIPv4Fault::None)
        return KitSay(KitTranslate("ProbeRange", "%1 is not an IPv4 network (%2)"),
                      {Quoted(strText), Expected()});
    // Any address inside a network names it.
    const std::uint32_t nMask = PrefixMask(spelling.nNumber);
    const std::uint32_t nNetwork = spelling.nAddress & nMask;
    const std::uint32_t nBroadcast = nNetwork | ~nMask;
    SProbeRange parsed{nNetwork, nBroadcast};
    // Nothing answers on a network's own address or its broadcast address;
    // a /31 has neither (RFC 3021) and a /32 is one host.
    if (spelling.nNumber <= 30)
        parsed = {nNetwork + 1, nBroadcast - 1};
    if (std::string strError = CheckRange(strText, parsed); !strError.empty())
        return strError;
    range = parsed;
    return {};
}

std::string ParseLastNumberRange(std::string_view strText, const SIPv4Spelling& spelling, SProbeRange& range)
{
    const std::string strFrom = std::to_string(spelling.nAddress & 0xFF);
    switch (spelling.fault) {
    case EIPv4Fault::None:
        break;
    case EIPv4Fault::RangeEndPast255:
        return KitSay(
            KitTranslate("ProbeRange", "range %1 ends past 255 (expected the range's end from %2 to 255)"),
            {Quoted(strText), strFrom});
    case EIPv4Fault::RangeEndBeforeStart:
        return KitSay(
            KitTranslate("ProbeRange",
                         "range %1 ends before it starts (expected the range's end from %2 to 255)"),
            {Quoted(strText), strFrom});
    default:
        return KitSay(KitTranslate("ProbeRange", "%1 is not an IPv4 range (%2)"),
                      {Quoted(strText), Expected()});
    }
    const SProbeRange parsed{spelling.nAddress, spelling.RangeLast()};
    if (std::string strError = CheckRange(strText, parsed); !strError.empty())
        return strError;
    range = parsed;
    return {};
}
} // namespace

std::string ParseProbeRange(std::string_view strText, SProbeRange& range)
{
    const SIPv4Spelling spelling = KitReadIPv4Spelling(strText);
    if (spelling.form == EIPv4Form::Prefix)
        return ParseNetwork(strText, spelling, range);
    if (spelling.form == EIPv4Form::LastNumberRange)
        return ParseLastNumberRange(strText, spelling, range);
    if (spelling.fault != EIPv4Fault::None)
        return KitSay(KitTranslate("ProbeRange", "%1 is not an IPv4 address (%2)"),
                      {Quoted(strText), Expected()});
    const SProbeRange parsed{spelling.nAddress, spelling.nAddress};
    if (std::string strError = CheckRange(strText, parsed); !strError.empty())
        return strError;
    range = parsed;
    return {};
}

std::vector<std::string> SplitProbeRanges(std::string_view strText)
{
    std::vector<std::string> items;
    std::size_t nPos = 0;
    while (nPos < strText.size()) {
        const std::size_t nStart = strText.find_first_not_of(" \t\r\n,", nPos);
        if (nStart == std::string_view::npos)
            break;
        const std::size_t nEnd = std::min(strText.find_first_of(" \t\r\n,", nStart), strText.size());
        items.emplace_back(strText.substr(nStart, nEnd - nStart));
        nPos = nEnd;
    }
    return items;
}

std::string ExpandProbeRanges(const std::vector<std::string>& items, std::vector<std::uint32_t>& addresses)
{
    if (items.empty())
        return KitSay(KitTranslate("ProbeRange", "nothing to search (%1)"), {Expected()});
    std::vector<SProbeRange> ranges;
    std::uint64_t nCovered = 0;
    for (const std::string& strItem : items) {
        SProbeRange range;
        if (std::string strError = ParseProbeRange(strItem, range); !strError.empty())
            return strError;
        ranges.push_back(range);
        // Counted before overlaps are dropped: a bound on the work, checked
        // before any address is expanded.
        nCovered += range.Size();
        if (nCovered > MAX_PROBE_ADDRESSES)
            return KitSay(KitTranslate("ProbeRange",
                                       "the ranges cover more than %1 addresses together (expected at "
                                       "most %1 in one search)"),
                          {std::to_string(MAX_PROBE_ADDRESSES)});
    }
    std::vector<std::uint32_t> expanded;
    std::unordered_set<std::uint32_t> seen;
    for (const SProbeRange& range : ranges)
        for (std::uint64_t n = range.nFirst; n <= range.nLast; ++n)
            if (seen.insert(static_cast<std::uint32_t>(n)).second)
                expanded.push_back(static_cast<std::uint32_t>(n));
    addresses.insert(addresses.end(), expanded.begin(), expanded.end());
    return {};
}

std::optional<std::string> LocalProbeRange(std::uint32_t nAddress, int nPrefixLength)
{
    // Wider than a /22 (1022 hosts, under three seconds of probing): only
    // the /22 around this machine, where an MCU on the technician's own cable
    // usually is; anything else can be typed.
    constexpr int WIDEST_LOCAL_PREFIX = 22;
    if (nPrefixLength < 0 || nPrefixLength >= 32)
        return std::nullopt;
    const unsigned nPrefix = static_cast<unsigned>(std::max(nPrefixLength, WIDEST_LOCAL_PREFIX));
    return KitIPv4PrefixText(nAddress & PrefixMask(nPrefix), nPrefix);
}
