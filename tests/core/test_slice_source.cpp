// The sender's slicing in memory: which payloads go out, which one is the last,
// what the bar is told after each, and what a file that fails or shrinks gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "support/MemoryReader.h"
#include "support/PacketBytes.h"
#include "transfer/SliceSource.h"

namespace {
struct SCut
{
    std::vector<std::size_t> payloads;
    std::vector<std::uint32_t> bars;
    std::vector<std::uint64_t> sent;
    std::vector<std::uint8_t> joined;
    std::size_t nLastCount = 0;
    bool bEndedOnLast = false;
    ESliceFailure eFailure = ESliceFailure::None;
    int nReadError = 0;
};

SCut Cut(IBlockReader& reader, std::uint64_t nSize, std::size_t nBlock)
{
    SCut cut;
    CSliceSource source(reader, nSize, nBlock);
    SSlice slice;
    while (source.Next(slice)) {
        cut.payloads.push_back(slice.payload.size());
        cut.bars.push_back(slice.nBarValue);
        cut.sent.push_back(slice.nPayloadSent);
        cut.joined.insert(cut.joined.end(), slice.payload.begin(), slice.payload.end());
        cut.nLastCount += slice.bLast ? 1 : 0;
        cut.bEndedOnLast = slice.bLast;
    }
    cut.eFailure = source.GetFailure();
    cut.nReadError = source.GetReadError();
    // Once done, it stays done.
    EXPECT_FALSE(source.Next(slice));
    return cut;
}
} // namespace

namespace {
struct SCutRow
{
    const char* pszName;
    std::size_t nSize;
    std::vector<std::size_t> payloads;
    std::vector<std::uint32_t> bars;
};

// The block size and the reader's chunks must not change the cut.
struct SReaderShape
{
    std::size_t nBlock;
    std::size_t nChunk;
};

class CSliceCutTest : public ::testing::TestWithParam<std::tuple<SCutRow, SReaderShape>>
{
};

TEST_P(CSliceCutTest, PayloadsAndBarValuesFollowTheLastMessageRule)
{
    const auto& [c, r] = GetParam();
    const auto bytes = Pattern(c.nSize);
    CMemoryReader reader(bytes, r.nChunk);
    const SCut cut = Cut(reader, c.nSize, r.nBlock);
    EXPECT_EQ(cut.payloads, c.payloads);
    EXPECT_EQ(cut.bars, c.bars);
    EXPECT_EQ(cut.joined, bytes);
    EXPECT_EQ(cut.nLastCount, 1u);
    EXPECT_TRUE(cut.bEndedOnLast);
    EXPECT_EQ(cut.eFailure, ESliceFailure::None);
    ASSERT_FALSE(cut.sent.empty());
    EXPECT_EQ(cut.sent.back(), c.nSize) << "payload counts end at the file's size";
    EXPECT_TRUE(std::is_sorted(cut.sent.begin(), cut.sent.end()));
}

const SCutRow CUT_ROWS[] = {
    {.pszName = "WorkedExampleShortLast",
     .nSize = 2 * 1024 + 952,
     .payloads = {1024, 1024, 952},
     .bars = {343, 686, 1000}},
    {.pszName = "WorkedExampleLongLast",
     .nSize = 2 * 1024 - 4,
     .payloads = {1024, 1020, 0},
     .bars = {503, 1005, 1000}},
    {.pszName = "WorkedExampleWholeSlices",
     .nSize = 10 * 1024,
     .payloads = {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 0},
     .bars = {100, 201, 301, 402, 502, 603, 704, 804, 905, 1005, 1000}},
    {.pszName = "Empty", .nSize = 0, .payloads = {0}, .bars = {1000}},
    {.pszName = "OneByte", .nSize = 1, .payloads = {1}, .bars = {1000}},
    // A 1023-byte message: the last.
    {.pszName = "LastMessageOf1023Bytes", .nSize = 1017, .payloads = {1017}, .bars = {1000}},
    // A 1024-byte message: not yet the last.
    {.pszName = "MessageOf1024BytesNotYetLast", .nSize = 1018, .payloads = {1018, 0}, .bars = {1005, 1000}},
    {.pszName = "OneWholeSlice", .nSize = 1024, .payloads = {1024, 0}, .bars = {1005, 1000}},
    {.pszName = "OneByteMore", .nSize = 1025, .payloads = {1024, 1}, .bars = {1004, 1000}},
    {.pszName = "ThreeThousand", .nSize = 3000, .payloads = {1024, 1024, 952}, .bars = {343, 686, 1000}},
    {.pszName = "ThreeWholeSlices",
     .nSize = 3 * 1024,
     .payloads = {1024, 1024, 1024, 0},
     .bars = {335, 670, 1005, 1000}},
};

const SReaderShape READER_SHAPES[] = {
    {.nBlock = 64 * 1024, .nChunk = 64 * 1024},
    {.nBlock = 1024, .nChunk = 1024},
    {.nBlock = 4096, .nChunk = 1000},
    {.nBlock = 3000, .nChunk = 7},
};

// The rows' names, apart: a structured binding's comma would split the macro's arguments.
std::string CutName(const ::testing::TestParamInfo<std::tuple<SCutRow, SReaderShape>>& info)
{
    const auto& [c, r] = info.param;
    return std::string(c.pszName) + "_Block" + std::to_string(r.nBlock) + "Chunk" + std::to_string(r.nChunk);
}

INSTANTIATE_TEST_SUITE_P(SliceSource, CSliceCutTest,
                         ::testing::Combine(::testing::ValuesIn(CUT_ROWS),
                                            ::testing::ValuesIn(READER_SHAPES)),
                         CutName);
} // namespace

TEST(SliceSource, AFileThatFailsOrShrinksNeverYieldsALastSlice)
{
    const struct
    {
        const char* pszName;
        std::size_t nActual;   // bytes the reader holds
        std::uint64_t nAtOpen; // the size the file had at open
        int nFailAt;           // the read that fails, -1 for none
        ESliceFailure eFailure;
        int nReadError;
        std::size_t nSlices; // slices handed out before the failure
    } cases[] = {
        {"first read fails", 5000, 5000, 0, ESliceFailure::ReadFailed, EIO, 0},
        {"a later read fails", 5000, 5000, 2, ESliceFailure::ReadFailed, EIO, 2},
        {"shorter than at open", 3000, 5000, -1, ESliceFailure::ShortFile, 0, 2},
        {"empty, but not at open", 0, 10, -1, ESliceFailure::ShortFile, 0, 0},
        {"short by whole slices", 2048, 4096, -1, ESliceFailure::ShortFile, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Reads of one slice each, so the failing read is the slice's.
        CMemoryReader reader(Pattern(c.nActual), 1024, c.nFailAt);
        const SCut cut = Cut(reader, c.nAtOpen, 1024);
        EXPECT_EQ(cut.eFailure, c.eFailure);
        EXPECT_EQ(cut.nReadError, c.nReadError);
        EXPECT_EQ(cut.payloads.size(), c.nSlices);
        EXPECT_EQ(cut.nLastCount, 0u);
    }
}

TEST(SliceSource, AFileThatGrewIsSentToItsEnd)
{
    // The size at open only scales the bar; the file is read to its end.
    const auto bytes = Pattern(4000);
    CMemoryReader reader(bytes, 64 * 1024);
    const SCut cut = Cut(reader, 2000, 64 * 1024);
    EXPECT_EQ(cut.joined, bytes);
    EXPECT_EQ(cut.payloads, (std::vector<std::size_t>{1024, 1024, 1024, 928}));
    EXPECT_EQ(cut.bars, (std::vector<std::uint32_t>{515, 1030, 1545, 1000}));
    EXPECT_EQ(cut.eFailure, ESliceFailure::None);
}
