#pragma once
// Which addresses a search for MCUs knocks at: ranges as a technician writes
// them ("192.168.1.0/24", "10.0.0.20-60", "10.0.0.7"), and the network the
// search offers for one of this machine's own addresses. Pure: no I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Both ends included.
struct SProbeRange
{
    std::uint32_t nFirst = 0;
    std::uint32_t nLast = 0;

    std::uint64_t Size() const { return std::uint64_t{nLast} - nFirst + 1; }
};

// The most addresses one search covers, a /16: at 128 probes at once and
// 300 ms each, its worst case is two and a half minutes. A wider range is
// almost always a slip (a /8 typed for a /24) and would run for hours.
constexpr std::uint64_t MAX_PROBE_ADDRESSES = 65536;

// One item, spelt as kit/IPv4Text.h reads it: a network "ADDRESS/N" (any
// address inside it; for /0 to /30 its network and broadcast addresses are
// left out, since no host answers on them; a /31 is both of its addresses, as
// on a point-to-point link, and a /32 the one address), a range of the last
// number "A.B.C.X-Y" (both ends included, every address as written), or one
// address. "" when good, with
// range set; otherwise one line saying what was expected and what came, and
// range unchanged. A range that holds 0.0.0.0, or more than
// MAX_PROBE_ADDRESSES, is refused.
std::string ParseProbeRange(std::string_view strText, SProbeRange& range);

// A list of items as a person types it in one field: separated by spaces,
// tabs or commas.
std::vector<std::string> SplitProbeRanges(std::string_view strText);

// Every item parsed and expanded in order, each address once (ranges may
// overlap). "" when good; otherwise the first bad item's error (or the total
// being above MAX_PROBE_ADDRESSES, or no item at all) and addresses unchanged.
std::string ExpandProbeRanges(const std::vector<std::string>& items, std::vector<std::uint32_t>& addresses);

// What a search offers for one of this machine's addresses with its prefix
// length: its network as a range text ("192.168.1.0/24"), or, for a network
// larger than a /22, the /22 around the address, so that a search of a big
// office network stays short. Nothing for a /32, which holds only this machine.
std::optional<std::string> LocalProbeRange(std::uint32_t nAddress, int nPrefixLength);
