// The ranges a search covers, in memory: what each form means, what is
// refused and how the refusal reads, and the networks offered for this
// machine's own addresses.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/IPv4Text.h"
#include "probe/ProbeRange.h"

namespace {
// A text that does not parse records a failure naming it and yields 0. EXPECT is needed because
// ASSERT returns without a value and cannot stand in a function that returns one.
std::uint32_t Ip(const char* pszText)
{
    const auto address = KitParseIPv4(pszText);
    EXPECT_TRUE(address) << pszText;
    return address.value_or(0);
}

// One text and its outcome. pszFirst decides which: set, both bounds are compared; null, the text
// must be refused and pszLast is not read.
struct SRangeCase
{
    const char* pszText;
    const char* pszFirst; // nullptr when refused
    const char* pszLast;
    // An empty prefix matches any message, so a refusal row that left this out would pass whatever
    // the refusal said.
    const char* pszError = ""; // for a refusal: the whole message starts with it
};

const SRangeCase g_ranges[] = {
    // A network leaves out its network and broadcast addresses; any address
    // inside it names it.
    {"192.168.1.0/24", "192.168.1.1", "192.168.1.254"},
    {"192.168.1.77/24", "192.168.1.1", "192.168.1.254"},
    {"127.1.0.0/22", "127.1.0.1", "127.1.3.254"},
    {"10.1.0.0/16", "10.1.0.1", "10.1.255.254"},
    {"10.0.0.0/30", "10.0.0.1", "10.0.0.2"},
    // A /31 is a point-to-point link's two addresses, a /32 one host.
    {"10.0.0.9/31", "10.0.0.8", "10.0.0.9"},
    {"10.0.0.9/32", "10.0.0.9", "10.0.0.9"},
    // A range of the last number is every address as written, ends included.
    {"10.0.0.20-60", "10.0.0.20", "10.0.0.60"},
    {"10.0.0.0-255", "10.0.0.0", "10.0.0.255"},
    {"10.0.0.7-7", "10.0.0.7", "10.0.0.7"},
    {"10.0.0.7", "10.0.0.7", "10.0.0.7"},
    {"255.255.255.255", "255.255.255.255", "255.255.255.255"},
    // Spaces around an address are no part of it, wherever it is read.
    {" 10.0.0.1", "10.0.0.1", "10.0.0.1"},

    {"", nullptr, nullptr,
     "'' is not an IPv4 address (expected a network like 192.168.1.0/24, a range of "
     "the last number like 10.0.0.20-60, or one address like 10.0.0.7)"},
    {"10.0.0", nullptr, nullptr, "'10.0.0' is not an IPv4 address (expected a network like"},
    {"10.0.0.256", nullptr, nullptr, "'10.0.0.256' is not an IPv4 address (expected"},
    {"010.0.0.1", nullptr, nullptr, "'010.0.0.1' is not an IPv4 address (expected"},
    {"10.0.0.1.", nullptr, nullptr, "'10.0.0.1.' is not an IPv4 address (expected"},
    {"mcu.local", nullptr, nullptr, "'mcu.local' is not an IPv4 address (expected"},
    {"10.0.0/24", nullptr, nullptr, "'10.0.0/24' is not an IPv4 network (expected a network like"},
    {"10.0.0.0/33", nullptr, nullptr,
     "'10.0.0.0/33' has the prefix length '33' (expected a number from 0 to 32 after the slash, like "
     "192.168.1.0/24)"},
    {"10.0.0.0/", nullptr, nullptr, "'10.0.0.0/' has the prefix length '' (expected a number from 0 to 32"},
    {"10.0.0.0/08", nullptr, nullptr, "'10.0.0.0/08' has the prefix length '08' (expected"},
    {"10.0.0.0/24/8", nullptr, nullptr, "'10.0.0.0/24/8' has the prefix length '24/8' (expected"},
    {"10.0.0.0/8", nullptr, nullptr,
     "'10.0.0.0/8' covers 16777214 addresses (expected at most 65536 in one search, a /16 or smaller)"},
    {"10.0.0.0/15", nullptr, nullptr, "'10.0.0.0/15' covers 131070 addresses (expected at most 65536"},
    {"0.0.0.0/0", nullptr, nullptr, "'0.0.0.0/0' covers 4294967294 addresses (expected at most 65536"},
    {"10.0.0.20-300", nullptr, nullptr,
     "range '10.0.0.20-300' ends past 255 (expected the range's end from 20 to 255)"},
    {"10.0.0.20-10", nullptr, nullptr,
     "range '10.0.0.20-10' ends before it starts (expected the range's end from 20 to 255)"},
    {"10.0.0.20-", nullptr, nullptr, "'10.0.0.20-' is not an IPv4 range (expected a network like"},
    {"10.0.0.20-30-40", nullptr, nullptr, "'10.0.0.20-30-40' is not an IPv4 range (expected"},
    {"10.0.0.20-10.0.0.30", nullptr, nullptr, "'10.0.0.20-10.0.0.30' is not an IPv4 range (expected"},
    // No host has the unspecified address; Linux would take it for this machine.
    {"0.0.0.0", nullptr, nullptr, "'0.0.0.0' includes 0.0.0.0, which is no host's address (expected"},
    {"0.0.0.0-9", nullptr, nullptr, "'0.0.0.0-9' includes 0.0.0.0, which is no host's address"},
    {"0.0.0.0/31", nullptr, nullptr, "'0.0.0.0/31' includes 0.0.0.0, which is no host's address"},
};

TEST(ProbeRange, EachFormMeansItsAddressesAndRefusalsSayWhatWasExpected)
{
    for (const SRangeCase& c : g_ranges) {
        SCOPED_TRACE(c.pszText);
        // Starting values that no row expects. A refusal must leave both alone, and two different
        // numbers also reveal a swap.
        SProbeRange range{1, 2};
        const std::string strError = ParseProbeRange(c.pszText, range);
        if (c.pszFirst) {
            EXPECT_EQ(strError, "");
            EXPECT_EQ(KitIPv4Text(range.nFirst), c.pszFirst);
            EXPECT_EQ(KitIPv4Text(range.nLast), c.pszLast);
        } else {
            // Searching backwards from position 0 can match only at the start, so this tests a
            // prefix and rows may give just a message's opening.
            EXPECT_EQ(strError.rfind(c.pszError, 0), 0u) << strError;
            EXPECT_EQ(range.nFirst, 1u) << "a refused range changed its output";
            EXPECT_EQ(range.nLast, 2u);
        }
    }
}

TEST(ProbeRange, SeveralItemsAreSplitExpandedInOrderAndEachAddressSearchedOnce)
{
    // Spaces, commas, the tab and the newline all separate, and a run of them counts as one. No
    // empty items come out, which the parser would refuse as ''.
    EXPECT_EQ(SplitProbeRanges("  10.0.0.0/24, 10.0.1.5\t10.0.2.1-9 ,,\n"),
              (std::vector<std::string>{"10.0.0.0/24", "10.0.1.5", "10.0.2.1-9"}));
    EXPECT_TRUE(SplitProbeRanges(" , ").empty());

    // The entry already there must stay in front: expansion appends to the caller's list and does
    // not replace it.
    std::vector<std::uint32_t> addresses{Ip("1.2.3.4")};
    // The first item gives .2 and .3, the /32 gives .1, the /30 gives .1 and .2 again, and the
    // last repeats .3. What remains is .2, .3, .1: order of first appearance, not numeric order.
    EXPECT_EQ(ExpandProbeRanges({"10.0.0.2-3", "10.0.0.1/32", "10.0.0.0/30", "10.0.0.3"}, addresses), "");
    EXPECT_EQ(addresses,
              (std::vector<std::uint32_t>{Ip("1.2.3.4"), Ip("10.0.0.2"), Ip("10.0.0.3"), Ip("10.0.0.1")}));

    // A list is refused as a whole. The second row starts with a valid item, so the unchanged
    // output shows that nothing is added before a later item fails. In the third, each /16 fits
    // alone with 65534 addresses, but the sum of 131068 does not.
    const struct
    {
        std::vector<std::string> items;
        const char* pszError;
    } refused[] = {
        {{}, "nothing to search (expected a network like 192.168.1.0/24"},
        {{"10.0.0.1", "10.0.0.x"}, "'10.0.0.x' is not an IPv4 address"},
        // Overlap or not, the work is bounded before anything is expanded.
        {{"10.0.0.0/16", "10.0.0.0/16"},
         "the ranges cover more than 65536 addresses together (expected at most 65536 in one search)"},
    };
    for (const auto& c : refused) {
        std::vector<std::uint32_t> unchanged{7};
        EXPECT_EQ(ExpandProbeRanges(c.items, unchanged).rfind(c.pszError, 0), 0u) << c.pszError;
        EXPECT_EQ(unchanged, std::vector<std::uint32_t>{7});
    }
}

struct SLocalRangeRow
{
    const char* pszName;
    const char* pszAddress;
    int nPrefix;
    std::optional<std::string> range;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SLocalRangeRow; without it a failure would print the row's raw bytes.
void PrintTo(const SLocalRangeRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CLocalRangeTest : public ::testing::TestWithParam<SLocalRangeRow>
{
};

TEST_P(CLocalRangeTest, ThisMachinesNetworkIsOfferedWhole_OrAsTheSlash22AroundIt)
{
    const SLocalRangeRow& c = GetParam();
    const auto range = LocalProbeRange(Ip(c.pszAddress), c.nPrefix);
    EXPECT_EQ(range, c.range);
    if (!range)
        return;
    // What is offered is searched as offered, and holds this machine.
    SProbeRange parsed;
    // Fatal, since the bounds checked below mean nothing if the offered text does not parse.
    ASSERT_EQ(ParseProbeRange(*range, parsed), "");
    EXPECT_LE(parsed.nFirst, Ip(c.pszAddress));
    EXPECT_GE(parsed.nLast, Ip(c.pszAddress));
    // A /22 has 1024 addresses, less its network and broadcast addresses: the largest offer
    // allowed.
    EXPECT_LE(parsed.Size(), 1022u);
}

// The lambda makes pszName the last part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ProbeRange, CLocalRangeTest,
    ::testing::Values(
        SLocalRangeRow{.pszName = "Slash24Whole",
                       .pszAddress = "192.168.1.77",
                       .nPrefix = 24,
                       .range = "192.168.1.0/24"},
        SLocalRangeRow{
            .pszName = "Slash22Whole", .pszAddress = "172.16.5.5", .nPrefix = 22, .range = "172.16.4.0/22"},
        SLocalRangeRow{.pszName = "Slash8AsTheSlash22Around",
                       .pszAddress = "10.20.30.40",
                       .nPrefix = 8,
                       .range = "10.20.28.0/22"},
        SLocalRangeRow{.pszName = "NoPrefixAsTheSlash22Around",
                       .pszAddress = "10.20.30.40",
                       .nPrefix = 0,
                       .range = "10.20.28.0/22"},
        SLocalRangeRow{
            .pszName = "Slash31Whole", .pszAddress = "10.0.0.5", .nPrefix = 31, .range = "10.0.0.4/31"},
        // Only this machine.
        SLocalRangeRow{
            .pszName = "Slash32Nothing", .pszAddress = "10.0.0.5", .nPrefix = 32, .range = std::nullopt},
        SLocalRangeRow{.pszName = "PrefixTooLongNothing",
                       .pszAddress = "10.0.0.5",
                       .nPrefix = 33,
                       .range = std::nullopt},
        // What Qt gives when it does not know.
        SLocalRangeRow{.pszName = "UnknownPrefixNothing",
                       .pszAddress = "10.0.0.5",
                       .nPrefix = -1,
                       .range = std::nullopt}),
    [](const auto& info) { return std::string(info.param.pszName); });
} // namespace
