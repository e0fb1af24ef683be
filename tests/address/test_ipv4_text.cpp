// The kit's reading of every spelling in the table, and what it writes back.
#include <gtest/gtest.h>

#include "AddressRows.h"

namespace {
std::string Written(const SIPv4Spelling& spelling)
{
    switch (spelling.form) {
    case EIPv4Form::Address:
        return KitIPv4Text(spelling.nAddress);
    case EIPv4Form::LastNumberRange:
        return KitIPv4RangeText(spelling.nAddress, spelling.nNumber);
    case EIPv4Form::Prefix:
        return KitIPv4PrefixText(spelling.nAddress, spelling.nNumber);
    }
    return {};
}
} // namespace

TEST(IPv4Text, EverySpellingIsReadAsTheTableSaysAndWrittenBackInOneForm)
{
    for (const SAddressRow& row : g_addressRows) {
        SCOPED_TRACE(row.pszText);
        const SIPv4Spelling spelling = KitReadIPv4Spelling(row.pszText);
        EXPECT_EQ(spelling.form, row.form);
        EXPECT_EQ(spelling.fault, row.fault);
        EXPECT_EQ(row.pszRead != nullptr, row.fault == EIPv4Fault::None) << "the table's own row";
        if (row.pszRead) {
            EXPECT_EQ(Written(spelling), row.pszRead);
            // What is written reads back as the same.
            const SIPv4Spelling again = KitReadIPv4Spelling(row.pszRead);
            EXPECT_EQ(again.fault, EIPv4Fault::None);
            EXPECT_EQ(again.nAddress, spelling.nAddress);
            EXPECT_EQ(again.nNumber, spelling.nNumber);
        }
        // One address alone is read by the same rule, and nothing else is one.
        std::uint32_t nAddress = 0xDEADBEEF;
        const EIPv4Fault fault = KitReadIPv4(row.pszText, nAddress);
        if (row.form == EIPv4Form::Address) {
            EXPECT_EQ(fault, row.fault);
            EXPECT_EQ(KitParseIPv4(row.pszText).has_value(), row.fault == EIPv4Fault::None);
        } else {
            EXPECT_NE(fault, EIPv4Fault::None);
            EXPECT_FALSE(KitParseIPv4(row.pszText));
        }
        if (fault != EIPv4Fault::None) {
            EXPECT_EQ(nAddress, 0xDEADBEEFu) << "a refused text changed the address";
        }
    }
}

TEST(IPv4Text, TheFirstNumberIsTheMostSignificantByte)
{
    EXPECT_EQ(KitParseIPv4("192.168.1.20"), 0xC0A80114u);
    EXPECT_EQ(KitIPv4Text(0xC0A80114u), "192.168.1.20");
    EXPECT_EQ(KitIPv4Text(0), "0.0.0.0");
    const SIPv4Spelling range = KitReadIPv4Spelling("192.168.1.20-40");
    EXPECT_EQ(range.nAddress, 0xC0A80114u);
    EXPECT_EQ(range.RangeLast(), 0xC0A80128u);
}
