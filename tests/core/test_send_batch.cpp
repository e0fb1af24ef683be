// The sender's batches in memory: the bytes of each batch are the data
// messages of the file in order, cut where a batch is full or the file ends;
// the progress and the hash get the slices and payloads of exactly those
// messages; a buffer handed to a hasher keeps its bytes until its turn comes
// round again; and a failing source lets no batch out.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "protocol/Messages.h"
#include "support/MemoryReader.h"
#include "support/PacketBytes.h"
#include "transfer/SendBatch.h"

namespace {
constexpr std::uint8_t CHANNEL = 9;
constexpr std::size_t FULL_BATCH = CSendBatch::BATCH_MESSAGES * MSG_DATA_MAX_PAYLOAD;

// The data messages of a whole file as the wire carries them: a message
// shorter than LAST_MESSAGE_BELOW ends the file, so a long last slice is
// followed by an empty one.
std::vector<Bytes> DataMessages(const Bytes& file)
{
    std::vector<Bytes> messages;
    std::size_t nOff = 0;
    for (;;) {
        const std::size_t nEnd = std::min(file.size(), nOff + MSG_DATA_MAX_PAYLOAD);
        messages.push_back(DataMsg(CHANNEL, Bytes(file.begin() + nOff, file.begin() + nEnd)));
        if (MSG_DATA_HDR_LEN + (nEnd - nOff) < LAST_MESSAGE_BELOW)
            return messages;
        nOff = nEnd;
    }
}

struct SBatchRow
{
    const char* pszName;
    std::size_t nFileSize;
    std::vector<std::size_t> messagesPerBatch;
};

void PrintTo(const SBatchRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CSendBatchTest : public ::testing::TestWithParam<SBatchRow>
{
};

TEST_P(CSendBatchTest, EachBatchIsTheNextDataMessagesWithTheirSlicesAndPayloads)
{
    const SBatchRow& row = GetParam();
    const Bytes file = Pattern(row.nFileSize);
    const std::vector<Bytes> messages = DataMessages(file);
    CMemoryReader reader(file, 4096);
    CSliceSource source(reader, file.size(), 64 * 1024);
    CSendBatch batch(source, 1);
    const std::atomic<std::uint8_t> nChannel{CHANNEL};

    std::size_t nMessage = 0;
    Bytes hashed;
    for (std::size_t nBatch = 0; nBatch < row.messagesPerBatch.size(); ++nBatch) {
        SCOPED_TRACE("batch " + std::to_string(nBatch));
        ASSERT_TRUE(batch.Fill(nChannel));
        const std::size_t nCount = row.messagesPerBatch[nBatch];
        ASSERT_EQ(batch.Slices().size(), nCount);
        ASSERT_EQ(batch.Pieces().size(), nCount);
        EXPECT_EQ(batch.IsLast(), nBatch + 1 == row.messagesPerBatch.size());
        Bytes expected;
        for (std::size_t i = 0; i < nCount; ++i) {
            const Bytes& message = messages.at(nMessage + i);
            expected = expected + message;
            EXPECT_EQ(batch.Slices()[i].payload.size(), message.size() - MSG_DATA_HDR_LEN);
            EXPECT_EQ(batch.Slices()[i].bLast, nMessage + i + 1 == messages.size());
            // Each piece is the payload where it stands in the batch's bytes.
            const auto& piece = batch.Pieces()[i];
            EXPECT_EQ(Bytes(piece.pData, piece.pData + piece.nLen),
                      Bytes(message.begin() + MSG_DATA_HDR_LEN, message.end()));
            EXPECT_GE(piece.pData, batch.Bytes().data());
            EXPECT_LE(piece.pData + piece.nLen, batch.Bytes().data() + batch.Bytes().size());
            hashed.insert(hashed.end(), piece.pData, piece.pData + piece.nLen);
        }
        EXPECT_EQ(Bytes(batch.Bytes().begin(), batch.Bytes().end()), expected);
        nMessage += nCount;
    }
    EXPECT_EQ(nMessage, messages.size());
    EXPECT_EQ(hashed, file);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sender, CSendBatchTest, ::testing::Values(
    SBatchRow{.pszName = "EmptyFile", .nFileSize = 0, .messagesPerBatch = {1}},
    SBatchRow{.pszName = "ShortLastSlice", .nFileSize = 2 * 1024 + 952, .messagesPerBatch = {3}},
    SBatchRow{.pszName = "LongLastSliceThenAnEmptyOne", .nFileSize = 2 * 1024 - 4, .messagesPerBatch = {3}},
    SBatchRow{.pszName = "OneFullBatchLessOne", .nFileSize = FULL_BATCH - MSG_DATA_MAX_PAYLOAD + 1,
              .messagesPerBatch = {64}},
    // The empty message that ends a file of whole slices opens a batch of its own.
    SBatchRow{.pszName = "ExactlyOneFullBatch", .nFileSize = FULL_BATCH, .messagesPerBatch = {64, 1}},
    SBatchRow{.pszName = "TwoBatchesAndABit", .nFileSize = 2 * FULL_BATCH + 100,
              .messagesPerBatch = {64, 64, 1}}),
    [](const auto& info) { return std::string(info.param.pszName); });
// clang-format on

TEST(CSendBatch, AHandedOverBatchKeepsItsBytesUntilItsBufferComesRoundAgain)
{
    const Bytes file = Pattern(6 * FULL_BATCH);
    CMemoryReader reader(file, 64 * 1024);
    CSliceSource source(reader, file.size(), 64 * 1024);
    CSendBatch batch(source, CSendHasher::BUFFERS);
    const std::atomic<std::uint8_t> nChannel{CHANNEL};

    struct SKept
    {
        const std::uint8_t* pData;
        Bytes bytes;
    };
    std::vector<SKept> kept;
    for (std::size_t i = 0; i < CSendHasher::BUFFERS + 1; ++i) {
        ASSERT_TRUE(batch.Fill(nChannel));
        kept.push_back({batch.Bytes().data(), Bytes(batch.Bytes().begin(), batch.Bytes().end())});
        // The batches still in a hasher's hands are untouched by this one.
        for (std::size_t j = i >= CSendHasher::BUFFERS - 1 ? i + 1 - (CSendHasher::BUFFERS - 1) : 0; j < i;
             ++j) {
            EXPECT_NE(kept[j].pData, kept[i].pData) << j << " and " << i;
            EXPECT_EQ(Bytes(kept[j].pData, kept[j].pData + kept[j].bytes.size()), kept[j].bytes) << j;
        }
    }
    // Then the first buffer's turn has come round again.
    EXPECT_EQ(kept[CSendHasher::BUFFERS].pData, kept[0].pData);

    // Without a hasher one buffer serves every batch.
    CMemoryReader single(file, 64 * 1024);
    CSliceSource singleSource(single, file.size(), 64 * 1024);
    CSendBatch one(singleSource, 1);
    ASSERT_TRUE(one.Fill(nChannel));
    const std::uint8_t* pFirst = one.Bytes().data();
    ASSERT_TRUE(one.Fill(nChannel));
    EXPECT_EQ(one.Bytes().data(), pFirst);
}

TEST(CSendBatch, EachMessageCarriesTheChannelAsItStandsWhenItIsBuilt)
{
    const Bytes file = Pattern(3 * FULL_BATCH);
    CMemoryReader reader(file, 64 * 1024);
    CSliceSource source(reader, file.size(), 64 * 1024);
    CSendBatch batch(source, 1);
    std::atomic<std::uint8_t> nChannel{CHANNEL};
    ASSERT_TRUE(batch.Fill(nChannel));
    nChannel = 3;
    ASSERT_TRUE(batch.Fill(nChannel));
    for (std::size_t nOff = 0; nOff < batch.Bytes().size(); nOff += MSG_DATA_MAX_LEN)
        EXPECT_EQ(batch.Bytes()[nOff + MSG_DATA_HDR_LEN - 1], 3) << nOff;
}

struct SFailRow
{
    const char* pszName;
    std::size_t nReadable; // what the reader has of the file's size at open
    int nFailAt;           // the read that fails, or -1
    ESliceFailure eFailure;
};

void PrintTo(const SFailRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CSendBatchFailureTest : public ::testing::TestWithParam<SFailRow>
{
};

TEST_P(CSendBatchFailureTest, NoBatchGoesOutOnceTheSourceFails)
{
    const SFailRow& row = GetParam();
    const std::size_t nSize = 3 * FULL_BATCH;
    const Bytes file = Pattern(nSize);
    CMemoryReader reader(Bytes(file.begin(), file.begin() + row.nReadable), 64 * 1024, row.nFailAt);
    CSliceSource source(reader, nSize, 64 * 1024);
    CSendBatch batch(source, CSendHasher::BUFFERS);
    const std::atomic<std::uint8_t> nChannel{CHANNEL};
    // The batches before the failure are whole and not the last.
    std::size_t nFilled = 0;
    while (batch.Fill(nChannel)) {
        EXPECT_FALSE(batch.IsLast());
        ASSERT_LT(++nFilled, 3u);
    }
    EXPECT_EQ(nFilled, 1u);
    EXPECT_EQ(source.GetFailure(), row.eFailure);
    if (row.eFailure == ESliceFailure::ReadFailed) {
        EXPECT_EQ(source.GetReadError(), EIO);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sender, CSendBatchFailureTest, ::testing::Values(
    SFailRow{.pszName = "ReadFailsInTheSecondBatch", .nReadable = 3 * FULL_BATCH, .nFailAt = 1,
             .eFailure = ESliceFailure::ReadFailed},
    SFailRow{.pszName = "FileEndsInTheSecondBatch", .nReadable = FULL_BATCH + 10, .nFailAt = -1,
             .eFailure = ESliceFailure::ShortFile}),
    [](const auto& info) { return std::string(info.param.pszName); });
// clang-format on
} // namespace
