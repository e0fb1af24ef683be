// The settings in the registry exactly as the reference program keeps them:
// HKCU\Software\Local AppWizard-Generated Applications\Rescue Client for
// ZentroMax\options, "ip" a REG_DWORD of the address bits (first octet most
// significant), "filename" a REG_SZ. Read back and written through the registry
// API, under a key of the tests' own.
#include <cwchar>

#include "AppTestSupport.h"

#include <windows.h>

// These write the values without going through m_app, so its reading is tested against data that
// its own writing had no part in. They are declared outside the unnamed namespace because inside
// it they would have internal linkage and name different functions.
void WriteReferenceSettings(const std::string& strRoot, const DWORD* pAddress, const wchar_t* pszFileName);
void WriteRawSetting(const std::string& strRoot, const wchar_t* pszName, DWORD nType, const void* pData,
                     DWORD nSize);

namespace {
class CRegistryTest : public CAppTest
{
};

struct SAddressRow
{
    const char* pszName;
    DWORD nAddress;
};

void PrintTo(const SAddressRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CRegistryAddressTest : public CRegistryTest, public ::testing::WithParamInterface<SAddressRow>
{
};

// 0xC0A80114 is 3232235796, above the largest signed 32-bit value of 2147483647. A conversion that
// clamps or rejects negative numbers would fail on that row and on Highest.
const SAddressRow g_addresses[] = {
    {.pszName = "Loopback", .nAddress = 0x7F000001},            // 127.0.0.1
    {.pszName = "AboveTheSignedRange", .nAddress = 0xC0A80114}, // 192.168.1.20
    {.pszName = "Highest", .nAddress = 0xFFFFFFFF},             // 255.255.255.255
    {.pszName = "Zero", .nAddress = 0},
};
} // namespace

TEST_P(CRegistryAddressTest, OurValuesHaveTheReferenceTypes)
{
    const SAddressRow& c = GetParam();
    // The profile call takes an int, so 0xC0A80114 passes through as -1062731500 and must come
    // back from the store as the same 32 bits.
    ASSERT_TRUE(m_app.WriteProfileInt("options", "ip", static_cast<int>(c.nAddress)));
    // Comparing optionals keeps a stored 0 apart from no value at all, which the Zero row depends
    // on.
    EXPECT_EQ(StoredAddress(), std::optional<std::uint32_t>(c.nAddress));
}

TEST_F(CRegistryTest, OurFileNameHasTheReferenceType)
{
    ASSERT_TRUE(m_app.WriteProfileString("options", "filename", "C:\\Packets\\zentro image.hvp"));
    EXPECT_EQ(StoredFileName(), std::optional<std::string>("C:\\Packets\\zentro image.hvp"));
}

TEST_P(CRegistryAddressTest, TheReferenceProgramsValuesAreRead)
{
    const SAddressRow& c = GetParam();
    // The store is filled by the helper alone, and the values are then read back through m_app.
    WriteReferenceSettings(GetStoreRoot(), &c.nAddress, L"D:\\rescue\\zm.hvp");
    EXPECT_EQ(m_app.GetProfileInt("options", "ip", 0), c.nAddress);
    EXPECT_EQ(m_app.GetProfileString("options", "filename"), "D:\\rescue\\zm.hvp");
}

INSTANTIATE_TEST_SUITE_P(Registry, CRegistryAddressTest, ::testing::ValuesIn(g_addresses),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CRegistryTest, MissingValuesReadAsTheDefaults)
{
    EXPECT_EQ(m_app.GetProfileInt("options", "ip", 0), 0u);
    EXPECT_EQ(m_app.GetProfileString("options", "filename"), "");
    // Reading with a default must leave the store as it was: after both reads there is still no
    // address in it.
    EXPECT_EQ(StoredAddress(), std::nullopt);
}

namespace {
// Cut down modulo 2^32, 2^32 + 5 would be 0.0.0.5: another address.
const unsigned long long PAST_32_BITS = (1ull << 32) + 5;
// The same 2^32 + 5 as decimal text, so a parser that wraps around would also arrive at 5.
const wchar_t PAST_32_BITS_TEXT[] = L"4294967301";
const wchar_t NOT_A_NUMBER[] = L"banana";

struct SRawAddressRow
{
    const char* pszName;
    DWORD nType;
    // Points at the constants above, which have static storage and so outlive the generator that
    // holds the rows.
    const void* pData;
    // Counted in bytes. For the texts, sizeof includes the terminating null: ten digits and the
    // null make 11 wide characters of 2 bytes, 22 in all. This works because the constants are
    // arrays; sizeof a pointer would give the pointer's size.
    DWORD nSize;
};

void PrintTo(const SRawAddressRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CRawAddressTest : public CRegistryTest, public ::testing::WithParamInterface<SRawAddressRow>
{
};
} // namespace

TEST_P(CRawAddressTest, AnAddressThatDoesNotFitIn32BitsReadsAsTheDefault)
{
    const SRawAddressRow& row = GetParam();
    WriteRawSetting(GetStoreRoot(), L"ip", row.nType, row.pData, row.nSize);
    // The two oversized values would read as 5 if they were cut to 32 bits, so the 0 expected here
    // tells a refusal from a truncation.
    EXPECT_EQ(m_app.GetProfileInt("options", "ip", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Registry, CRawAddressTest,
                         ::testing::Values(SRawAddressRow{.pszName = "QwordPast32Bits",
                                                          .nType = REG_QWORD,
                                                          .pData = &PAST_32_BITS,
                                                          .nSize = sizeof PAST_32_BITS},
                                           SRawAddressRow{.pszName = "TextPast32Bits",
                                                          .nType = REG_SZ,
                                                          .pData = PAST_32_BITS_TEXT,
                                                          .nSize = sizeof PAST_32_BITS_TEXT},
                                           SRawAddressRow{.pszName = "TextNotANumber",
                                                          .nType = REG_SZ,
                                                          .pData = NOT_A_NUMBER,
                                                          .nSize = sizeof NOT_A_NUMBER}),
                         [](const auto& info) { return std::string(info.param.pszName); });
