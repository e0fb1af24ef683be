// Reassembly alone: whole packets out, whatever the split, and no stall on any
// length field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Messages.h"
#include "protocol/Tpkt.h"
#include "support/PacketBytes.h"

namespace {
struct SFeedOutcome
{
    std::vector<Bytes> packets;
    std::vector<CTpktFramer::EStatus> statuses;
    int nBuffered = 0;
};

// Feeds the chunks in order, as separate reads.
SFeedOutcome Feed(CTpktFramer& framer, const std::vector<Bytes>& chunks)
{
    SFeedOutcome out;
    for (const auto& chunk : chunks) {
        std::size_t nPos = 0;
        while (nPos < chunk.size()) {
            const int nSpace = framer.GetWriteSpace();
            EXPECT_GT(nSpace, 0) << "the framer must never ask for 0 bytes";
            if (nSpace <= 0)
                return out;
            const std::size_t n = std::min<std::size_t>(nSpace, chunk.size() - nPos);
            std::copy_n(chunk.begin() + nPos, n, framer.GetWritePtr());
            nPos += n;
            out.statuses.push_back(framer.Commit(static_cast<int>(n), [&](std::span<const std::uint8_t> p) {
                out.packets.emplace_back(p.begin(), p.end());
                return true;
            }));
        }
    }
    out.nBuffered = framer.GetBufferedLen();
    return out;
}
} // namespace

TEST(Framer, JoinedPacketsComeOutInOrder)
{
    CTpktFramer framer;
    auto out = Feed(framer, {Cat({GrantMsg(5), ResultMsg(5, 0)})});
    ASSERT_EQ(out.packets.size(), 2u);
    EXPECT_EQ(out.packets[0], GrantMsg(5));
    EXPECT_EQ(out.packets[1], ResultMsg(5, 0));
    EXPECT_EQ(out.nBuffered, 0);
}

TEST(Framer, PacketSplitAtEveryOffsetComesOutOnceWhole)
{
    const Bytes stream = Cat({GrantMsg(5), ResultMsg(5, 2)});
    for (std::size_t nCut = 1; nCut < stream.size(); ++nCut) {
        CTpktFramer framer;
        auto out = Feed(framer, {Bytes(stream.begin(), stream.begin() + nCut),
                                 Bytes(stream.begin() + nCut, stream.end())});
        ASSERT_EQ(out.packets.size(), 2u) << "cut at " << nCut;
        EXPECT_EQ(out.packets[0], GrantMsg(5));
        EXPECT_EQ(out.packets[1], ResultMsg(5, 2));
    }
    // And one byte per read.
    CTpktFramer framer;
    std::vector<Bytes> drip;
    for (auto b : stream)
        drip.push_back({b});
    EXPECT_EQ(Feed(framer, drip).packets.size(), 2u);
}

TEST(Framer, BadHeaderDropsEverythingBufferedThenResynchronises)
{
    CTpktFramer framer;
    const Bytes bad = {4, 0, 0, 9, MSG_GRANT, 1, 0, 0, 0};
    auto out = Feed(framer, {Cat({GrantMsg(5), bad, ResultMsg(5, 0)})});
    ASSERT_EQ(out.packets.size(), 1u) << "the result after the bad header goes with it";
    EXPECT_EQ(out.statuses.back(), CTpktFramer::EStatus::Dropped);
    EXPECT_NE(framer.GetLastError().find("expected version 3 and reserved 0, got 04 00"), std::string::npos);
    EXPECT_EQ(out.nBuffered, 0);
    // The next read starts clean.
    EXPECT_EQ(Feed(framer, {ResultMsg(5, 1)}).packets.size(), 1u);
}

namespace {
struct SLengthRow
{
    int nMaxPacket; // the buffer stays 8192 bytes
    unsigned nLen;
    bool bDropped;
    const char* pszWhy;
};

void PrintTo(const SLengthRow& row, std::ostream* pOut)
{
    *pOut << row.nLen << " with at most " << row.nMaxPacket;
}

class CFramerLengthTest : public ::testing::TestWithParam<SLengthRow>
{
};

TEST_P(CFramerLengthTest, LengthFieldsOutsideOneHeaderToTheLongestPacketAreDropped)
{
    const SLengthRow& c = GetParam();
    CTpktFramer framer(c.nMaxPacket);
    Bytes hdr = {3, 0, static_cast<std::uint8_t>(c.nLen >> 8), static_cast<std::uint8_t>(c.nLen)};
    auto out = Feed(framer, {Cat({hdr, GrantMsg(5)})});
    if (c.bDropped) {
        EXPECT_EQ(out.statuses.back(), CTpktFramer::EStatus::Dropped);
        EXPECT_TRUE(out.packets.empty());
        EXPECT_NE(framer.GetLastError().find(c.pszWhy), std::string::npos) << framer.GetLastError();
    } else if (c.nLen == 4) {
        // An empty packet is handed on (the client skips it) and the grant follows.
        ASSERT_EQ(out.packets.size(), 2u);
        EXPECT_EQ(out.packets[0].size(), 4u);
    } else {
        // A packet that fills the buffer exactly is still whole once it all came.
        EXPECT_TRUE(out.packets.empty());
        EXPECT_EQ(out.nBuffered, 4 + 9);
        EXPECT_GE(framer.GetWriteSpace(), CTpktFramer::BUF_LEN - c.nMaxPacket + 1);
        auto rest = Feed(framer, {Bytes(c.nLen - 4 - 9, 0)});
        ASSERT_EQ(rest.packets.size(), 1u);
        EXPECT_EQ(rest.packets[0].size(), c.nLen);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Framer, CFramerLengthTest,
    ::testing::Values(
        SLengthRow{.nMaxPacket = 8192, .nLen = 0, .bDropped = true, .pszWhy = "expected at least 4"},
        SLengthRow{.nMaxPacket = 8192, .nLen = 1, .bDropped = true, .pszWhy = "expected at least 4"},
        SLengthRow{.nMaxPacket = 8192, .nLen = 3, .bDropped = true, .pszWhy = "expected at least 4"},
        SLengthRow{.nMaxPacket = 8192, .nLen = 4, .bDropped = false, .pszWhy = ""},
        SLengthRow{.nMaxPacket = 8192, .nLen = 8192, .bDropped = false, .pszWhy = ""},
        SLengthRow{.nMaxPacket = 8192, .nLen = 8193, .bDropped = true, .pszWhy = "expected at most 8192"},
        SLengthRow{.nMaxPacket = 8192, .nLen = 40000, .bDropped = true, .pszWhy = "expected at most 8192"},
        SLengthRow{.nMaxPacket = 8192, .nLen = 65535, .bDropped = true, .pszWhy = "expected at most 8192"},
        // A reader that takes no packet longer than the longest MSG_DATA.
        SLengthRow{.nMaxPacket = 1030, .nLen = 3, .bDropped = true, .pszWhy = "expected at least 4"},
        SLengthRow{.nMaxPacket = 1030, .nLen = 4, .bDropped = false, .pszWhy = ""},
        SLengthRow{.nMaxPacket = 1030, .nLen = 1030, .bDropped = false, .pszWhy = ""},
        SLengthRow{.nMaxPacket = 1030, .nLen = 1031, .bDropped = true, .pszWhy = "expected at most 1030"},
        SLengthRow{.nMaxPacket = 1030, .nLen = 8192, .bDropped = true, .pszWhy = "expected at most 1030"}),
    [](const auto& info) {
        return "Length" + std::to_string(info.param.nLen) + "AtMost" + std::to_string(info.param.nMaxPacket);
    });
} // namespace

TEST(Framer, StopLeavesTheRestUnhandled)
{
    CTpktFramer framer;
    std::copy_n(Cat({ResultMsg(5, 0), GrantMsg(6)}).begin(), 16, framer.GetWritePtr());
    int nSeen = 0;
    EXPECT_EQ(framer.Commit(16, [&](auto) { return ++nSeen, false; }), CTpktFramer::EStatus::Stopped);
    EXPECT_EQ(nSeen, 1);
}

TEST(Framer, ALimitBelowTheBufferLetsOneReadTakeManyPackets)
{
    CTpktFramer framer(MSG_GRANT_LEN);
    EXPECT_EQ(framer.GetMaxPacket(), static_cast<int>(MSG_GRANT_LEN));
    // Far more than one packet's worth in a single read, the last one partial.
    Bytes stream;
    for (int i = 0; i < 500; ++i)
        stream = Cat({stream, GrantMsg(static_cast<std::uint8_t>(i))});
    stream.resize(stream.size() - 4);
    auto out = Feed(framer, {stream});
    EXPECT_EQ(out.packets.size(), 499u);
    EXPECT_EQ(out.nBuffered, 5);
    // Over the limit: refused as soon as the header is in, not waited for.
    CTpktFramer strict(MSG_RESULT_LEN - 1);
    const Bytes result = ResultMsg(5, 0);
    out = Feed(strict, {Bytes(result.begin(), result.begin() + 4)});
    EXPECT_EQ(out.statuses.back(), CTpktFramer::EStatus::Dropped);
    EXPECT_NE(strict.GetLastError().find("bad TPKT length 7: expected at most 6"), std::string::npos);
    EXPECT_EQ(out.nBuffered, 0);
}
