// Exact bytes of every message, and the field rules at their edges.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/Messages.h"
#include "support/PacketBytes.h"

TEST(Messages, ControlMessagesHaveTheDocumentedBytes)
{
    std::array<std::uint8_t, MSG_END_LEN> end;
    BuildEnd(end, 7);
    EXPECT_EQ(ToBytes(end), FromHex("030000060307"));

    std::array<std::uint8_t, MSG_REBOOT_LEN> reboot;
    BuildReboot(reboot);
    EXPECT_EQ(ToBytes(reboot), FromHex("0300000506"));

    std::array<std::uint8_t, MSG_GRANT_LEN> grant;
    BuildGrant(grant, 5);
    EXPECT_EQ(ToBytes(grant), FromHex("030000090205000000"));

    std::array<std::uint8_t, MSG_RESULT_LEN> result;
    BuildResult(result, 5, 0);
    EXPECT_EQ(ToBytes(result), FromHex("03000007040500"));
}

TEST(Messages, DataHeaderCarriesLengthTypeAndChannel)
{
    std::uint8_t full[MSG_DATA_MAX_LEN];
    BuildDataHeader(full, 5, 1024);
    EXPECT_EQ(Bytes(full, full + 6), FromHex("030004060505"));

    std::uint8_t empty[MSG_DATA_HDR_LEN];
    BuildDataHeader(empty, 9, 0);
    EXPECT_EQ(Bytes(empty, empty + 6), FromHex("030000060509"));
}

namespace {
struct SStartNameRow
{
    const char* pszName;
    std::string strName;
    std::size_t nExpectedLen;
};

void PrintTo(const SStartNameRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CStartNameTest : public ::testing::TestWithParam<SStartNameRow>
{
};

TEST_P(CStartNameTest, StartNameFieldIsZeroFilledAndAlwaysEndsInZero)
{
    const SStartNameRow& c = GetParam();
    std::array<std::uint8_t, MSG_START_LEN> buf;
    buf.fill(0xEE);
    BuildStart(buf, c.strName);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 5), FromHex("0300008501"));
    const auto name = ReadStartName(buf);
    ASSERT_TRUE(name);
    EXPECT_EQ(std::string(*name), c.strName.substr(0, c.nExpectedLen));
    for (std::size_t i = 5 + c.nExpectedLen; i < MSG_START_LEN; ++i)
        ASSERT_EQ(buf[i], 0) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, CStartNameTest,
    ::testing::Values(
        SStartNameRow{.pszName = "Empty", .strName = "", .nExpectedLen = 0},
        SStartNameRow{.pszName = "Short", .strName = "rescue.hvp", .nExpectedLen = 10},
        SStartNameRow{.pszName = "Longest", .strName = std::string(127, 'a'), .nExpectedLen = 127},
        SStartNameRow{.pszName = "OneTooLong", .strName = std::string(128, 'b'), .nExpectedLen = 127},
        SStartNameRow{.pszName = "FarTooLong", .strName = std::string(300, 'c'), .nExpectedLen = 127}),
    [](const auto& info) { return std::string(info.param.pszName); });
} // namespace

TEST(Messages, GrantValueIsLittleEndianAndOnly255GrantsNothing)
{
    struct SCase
    {
        const char* pszBody;
        std::uint32_t nValue;
        bool bGrants;
        std::uint8_t nChannel;
    };
    const SCase cases[] = {
        {"ff000000", 255, false, 0},
        {"05000000", 5, true, 5},
        {"ff010000", 0x1FF, true, 255},
        {"00000001", 0x01000000, true, 0},
    };
    for (const auto& c : cases) {
        const Bytes packet = FromHex(std::string("0300000902") + c.pszBody);
        const auto nValue = ReadGrant(packet);
        ASSERT_TRUE(nValue) << c.pszBody;
        EXPECT_EQ(*nValue, c.nValue) << c.pszBody;
        EXPECT_EQ(*nValue != GRANT_NONE, c.bGrants) << c.pszBody;
        if (c.bGrants) {
            EXPECT_EQ(static_cast<std::uint8_t>(*nValue & 0xFF), c.nChannel) << c.pszBody;
        }
    }
}

TEST(Messages, ReadersRefuseShortPacketsInsteadOfReadingPastThem)
{
    EXPECT_FALSE(ReadGrant(FromHex("0300000802050000")));
    EXPECT_FALSE(ReadResult(FromHex("030000060405")));
    EXPECT_FALSE(PacketType(FromHex("03000004")));
    EXPECT_FALSE(ReadData(FromHex("0300000505")));
    EXPECT_FALSE(ReadStartName(FromHex("0300000601aa")));
    // The type must match too.
    EXPECT_FALSE(ReadGrant(FromHex("03000009040500000000")));
    const auto data = ReadData(FromHex("030000080507aabb"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->nChannel, 7);
    EXPECT_EQ(data->payload.size(), 2u);
}

TEST(Messages, HeaderValidityIgnoresTheLength)
{
    for (unsigned nLen : {0u, 1u, 3u, 4u, 9u, 65535u}) {
        std::uint8_t hdr[4];
        CTpktHdr h(hdr);
        h.SetDefaults();
        EXPECT_EQ(h.GetLength(), 4);
        h.SetLength(nLen);
        EXPECT_TRUE(h.IsValid()) << nLen;
        EXPECT_EQ(h.GetLength(), nLen);
    }
    std::uint8_t bad[4] = {3, 1, 0, 9};
    EXPECT_FALSE(CTpktHdr(bad).IsValid());
    bad[0] = 2, bad[1] = 0;
    EXPECT_FALSE(CTpktHdr(bad).IsValid());
}

TEST(Messages, NameIsCutAfterTheLastSeparator)
{
    struct SCase
    {
        const char* pszPath;
        const char* pszName;
    };
    const SCase cases[] = {
        {"C:\\images\\mcu\\rescue.hvp", "rescue.hvp"},
        {"/home/tech/images/rescue.hvp", "rescue.hvp"},
        {"rescue.hvp", "rescue.hvp"},
        // A backslash wins over a later forward slash.
        {"/a\\b/c.hvp", "b/c.hvp"},
        {"dir/", ""},
        // UTF-8 continuation bytes never look like a separator.
        {"/d/\xc3\xa9t\xc3\xa9.hvp", "\xc3\xa9t\xc3\xa9.hvp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNameFromPath(c.pszPath), c.pszName) << c.pszPath;
}

namespace {
// Shift-JIS (code page 932): a character's second byte may be 0x5C, the
// backslash; stepping by characters keeps it inside its character.
bool IsShiftJisLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
} // namespace

TEST(Messages, NameIsCutByCharactersOfADoubleByteCodePage)
{
    struct SCase
    {
        const char* pszPath;
        const char* pszName;
    };
    const SCase cases[] = {
        // "\x95\x5C" is one character whose second byte equals the backslash.
        {"C:\\data\\\x95\x5C.hvp", "\x95\x5C.hvp"},
        {"C:\\\x95\x5C\x95\x5C\\rescue.hvp", "rescue.hvp"},
        {"\x95\x5C.hvp", "\x95\x5C.hvp"},
        {"/images/\x83\x5C/\x95\x5C.hvp", "\x95\x5C.hvp"},
        // A real backslash right after a two-byte character still separates.
        {"\x95\x5C\x95\x41\\r.hvp", "r.hvp"},
        // A lead byte at the very end has no second byte to take.
        {"C:\\d\\\x95", "\x95"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNameFromPath(c.pszPath, IsShiftJisLeadByte), c.pszName) << c.pszPath;
}

TEST(WriteCursor, RefusesAFieldThatWouldPassItsEndAndWritesNothingOfIt)
{
    struct SCase
    {
        const char* pszWhat;
        std::size_t nRoom;
        std::function<bool(CWriteCursor&)> put;
        std::size_t nWritten; // bytes written when the field fits
    };
    const Bytes payload = {1, 2, 3};
    const SCase cases[] = {
        {"u8", 1, [](CWriteCursor& w) { return w.PutU8(0xAB); }, 1},
        {"u16", 2, [](CWriteCursor& w) { return w.PutU16Be(0xABCD); }, 2},
        {"u32", 4, [](CWriteCursor& w) { return w.PutU32Le(0x01020304); }, 4},
        {"bytes", 3, [&](CWriteCursor& w) { return w.PutBytes(payload); }, 3},
        {"zeros", 5, [](CWriteCursor& w) { return w.PutZeros(5); }, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Exactly enough room: the field goes in and the cursor is at the end.
        Bytes fits(c.nRoom, 0xEE);
        CWriteCursor w(fits);
        EXPECT_TRUE(c.put(w));
        EXPECT_TRUE(w.IsOk());
        EXPECT_EQ(w.GetPos(), c.nWritten);
        EXPECT_EQ(w.GetRoom(), 0u);
        // One byte short: refused, nothing of it written, and every later field
        // refused too, even one that would fit.
        Bytes shortBuf(c.nRoom + 1, 0xEE);
        CWriteCursor s(std::span<std::uint8_t>(shortBuf).first(c.nRoom - 1));
        EXPECT_FALSE(c.put(s));
        EXPECT_FALSE(s.IsOk());
        EXPECT_EQ(s.GetPos(), 0u);
        EXPECT_EQ(shortBuf, Bytes(c.nRoom + 1, 0xEE));
        EXPECT_FALSE(s.PutZeros(0));
    }
}

TEST(WriteCursor, FieldsGoOutInWireOrder)
{
    Bytes buf(8);
    CWriteCursor w(buf);
    EXPECT_TRUE(w.PutU8(3) && w.PutU16Be(0x0102) && w.PutU32Le(0x0A0B0C0D) && w.PutZeros(1));
    EXPECT_EQ(buf, FromHex("0301020d0c0b0a00"));
}

TEST(Messages, EveryBuilderReadsBackThroughItsReader)
{
    for (std::uint32_t nValue : {0u, 5u, 255u, 0x1234u, 0xFFFFFFFFu}) {
        std::array<std::uint8_t, MSG_GRANT_LEN> grant;
        BuildGrant(grant, nValue);
        EXPECT_EQ(PacketType(grant), MSG_GRANT);
        EXPECT_EQ(ReadGrant(grant), nValue);
        EXPECT_EQ(CTpktHdr(grant.data()).GetLength(), MSG_GRANT_LEN);
    }
    for (std::uint8_t nChannel : {0, 5, 255}) {
        for (std::uint8_t nStatus : {0, 1, 2, 200}) {
            std::array<std::uint8_t, MSG_RESULT_LEN> result;
            BuildResult(result, nChannel, nStatus);
            const auto read = ReadResult(result);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->nChannel, nChannel);
            EXPECT_EQ(read->nStatus, nStatus);
        }
        std::array<std::uint8_t, MSG_END_LEN> end;
        BuildEnd(end, nChannel);
        EXPECT_EQ(ReadEndChannel(end), nChannel);

        Bytes data(MSG_DATA_HDR_LEN + 3);
        BuildDataHeader(data.data(), nChannel, 3);
        std::copy_n(Bytes{7, 8, 9}.begin(), 3, data.begin() + MSG_DATA_HDR_LEN);
        const auto read = ReadData(data);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->nChannel, nChannel);
        EXPECT_EQ(Bytes(read->payload.begin(), read->payload.end()), (Bytes{7, 8, 9}));
        EXPECT_EQ(CTpktHdr(data.data()).GetLength(), data.size());
    }
    std::array<std::uint8_t, MSG_REBOOT_LEN> reboot;
    BuildReboot(reboot);
    EXPECT_EQ(PacketType(reboot), MSG_REBOOT);
    EXPECT_TRUE(CTpktHdr(reboot.data()).IsValid());
}

TEST(Messages, OverwritingOneNamedFieldLeavesTheOthersAsBuilt)
{
    struct SCase
    {
        EPacketField eField;
        unsigned nValue;
        const char* pszHex;
    };
    const SCase cases[] = {
        {EPacketField::TpktVersion, 4, "04000007040500"},
        {EPacketField::TpktReserved, 1, "03010007040500"},
        {EPacketField::TpktLength, 0x0102, "03000102040500"},
        {EPacketField::TpktLength, 2, "03000002040500"},
        {EPacketField::Type, 9, "03000007090500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszHex);
        std::array<std::uint8_t, MSG_RESULT_LEN> result;
        BuildResult(result, 5, 0);
        EXPECT_TRUE(OverwriteField(result, c.eField, c.nValue));
        EXPECT_EQ(ToBytes(result), FromHex(c.pszHex));
    }
    // A packet too short for the field is left alone.
    Bytes three = {3, 0, 0};
    EXPECT_FALSE(OverwriteField(three, EPacketField::TpktLength, 9));
    EXPECT_FALSE(OverwriteField(three, EPacketField::Type, 9));
    EXPECT_EQ(three, (Bytes{3, 0, 0}));
}

TEST(Messages, BlankPacketAnnouncesItsOwnLength)
{
    for (std::size_t nLen : {4u, 5u, 300u}) {
        Bytes packet(nLen, 0xEE);
        BuildBlankPacket(packet);
        EXPECT_TRUE(CTpktHdr(packet.data()).IsValid());
        EXPECT_EQ(CTpktHdr(packet.data()).GetLength(), nLen);
        EXPECT_EQ(Bytes(packet.begin() + 4, packet.end()), Bytes(nLen - 4, 0));
    }
}
