// The settings in the registry exactly as the reference program keeps them:
// HKCU\Software\Local AppWizard-Generated Applications\Rescue Client for
// ZentroMax\options, "ip" a REG_DWORD of the address bits (first octet most
// significant), "filename" a REG_SZ. Read back and written through the registry
// API, under a key of the tests' own.
#include <cwchar>

#include "AppTestSupport.h"

#include <windows.h>

void WriteReferenceSettings(const std::string& strRoot, const DWORD* pAddress, const wchar_t* pszFileName);
void WriteRawSetting(const std::string& strRoot, const wchar_t* pszName, DWORD nType, const void* pData,
                     DWORD nSize);

namespace {
class CRegistryTest : public CAppTest
{
};

struct SAddressCase
{
    const char* pszName;
    DWORD nAddress;
};

const SAddressCase g_addresses[] = {
    {"Loopback", 0x7F000001},            // 127.0.0.1
    {"AboveTheSignedRange", 0xC0A80114}, // 192.168.1.20
    {"Highest", 0xFFFFFFFF},             // 255.255.255.255
    {"Zero", 0},
};
} // namespace

TEST_F(CRegistryTest, OurValuesHaveTheReferenceTypes)
{
    for (const auto& c : g_addresses) {
        SCOPED_TRACE(c.pszName);
        ASSERT_TRUE(m_app.WriteProfileInt("options", "ip", static_cast<int>(c.nAddress)));
        EXPECT_EQ(StoredAddress(), std::optional<std::uint32_t>(c.nAddress));
    }
    ASSERT_TRUE(m_app.WriteProfileString("options", "filename", "C:\\Packets\\zentro image.hvp"));
    EXPECT_EQ(StoredFileName(), std::optional<std::string>("C:\\Packets\\zentro image.hvp"));
}

TEST_F(CRegistryTest, TheReferenceProgramsValuesAreRead)
{
    for (const auto& c : g_addresses) {
        SCOPED_TRACE(c.pszName);
        WriteReferenceSettings(GetStoreRoot(), &c.nAddress, L"D:\\rescue\\zm.hvp");
        EXPECT_EQ(m_app.GetProfileInt("options", "ip", 0), c.nAddress);
        EXPECT_EQ(m_app.GetProfileString("options", "filename"), "D:\\rescue\\zm.hvp");
    }
}

TEST_F(CRegistryTest, MissingValuesReadAsTheDefaults)
{
    EXPECT_EQ(m_app.GetProfileInt("options", "ip", 0), 0u);
    EXPECT_EQ(m_app.GetProfileString("options", "filename"), "");
    EXPECT_EQ(StoredAddress(), std::nullopt);
}

TEST_F(CRegistryTest, AnAddressThatDoesNotFitIn32BitsReadsAsTheDefault)
{
    // Cut down modulo 2^32, 2^32 + 5 would be 0.0.0.5: another address.
    const unsigned long long nPast = (1ull << 32) + 5;
    const wchar_t szPast[] = L"4294967301";
    const wchar_t szWord[] = L"banana";
    const struct
    {
        const char* pszName;
        DWORD nType;
        const void* pData;
        DWORD nSize;
    } rows[] = {
        {"QwordPast32Bits", REG_QWORD, &nPast, sizeof nPast},
        {"TextPast32Bits", REG_SZ, szPast, sizeof szPast},
        {"TextNotANumber", REG_SZ, szWord, sizeof szWord},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszName);
        WriteRawSetting(GetStoreRoot(), L"ip", row.nType, row.pData, row.nSize);
        EXPECT_EQ(m_app.GetProfileInt("options", "ip", 0), 0u);
    }
}
