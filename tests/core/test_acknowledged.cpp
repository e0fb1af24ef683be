// What the MCU has acknowledged, against the real simulated MCU with a small
// receive buffer: never less than it has read, never more than that plus what
// its buffer holds, whether it reads fast, slowly, stops, or stops after the
// end message. The bar's values stay those of what was handed over.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/ClientHarness.h"
#include "support/PeerHost.h"
#include "support/TestFiles.h"

namespace {
using namespace std::chrono_literals;

// Stream offsets as the data messages lay them out: 6 header bytes and up to
// 1024 of the file each, the last one shorter.
struct SStreamRow
{
    const char* pszName;
    std::uint64_t nStream;
    std::uint64_t nFileSize;
    std::uint64_t nPayload;
};

class CPayloadInStreamTest : public ::testing::TestWithParam<SStreamRow>
{
};

TEST_P(CPayloadInStreamTest, CountsOnlyTheFilesBytes)
{
    EXPECT_EQ(PayloadInStream(GetParam().nStream, GetParam().nFileSize), GetParam().nPayload);
}

INSTANTIATE_TEST_SUITE_P(
    Stream, CPayloadInStreamTest,
    ::testing::Values(
        SStreamRow{.pszName = "Nothing", .nStream = 0, .nFileSize = 4096, .nPayload = 0},
        SStreamRow{.pszName = "AHeaderOnly", .nStream = 6, .nFileSize = 4096, .nPayload = 0},
        SStreamRow{.pszName = "AHeaderAndAByte", .nStream = 7, .nFileSize = 4096, .nPayload = 1},
        SStreamRow{.pszName = "OneMessage", .nStream = 1030, .nFileSize = 4096, .nPayload = 1024},
        SStreamRow{.pszName = "IntoTheSecondHeader", .nStream = 1033, .nFileSize = 4096, .nPayload = 1024},
        SStreamRow{.pszName = "ThreeAndAHalf",
                   .nStream = 3 * 1030 + 6 + 512,
                   .nFileSize = 4096,
                   .nPayload = 3 * 1024 + 512},
        // A last slice of 1018 to 1024 bytes is followed by an empty message.
        SStreamRow{
            .pszName = "TheEmptyLastMessage", .nStream = 4 * 1030 + 6, .nFileSize = 4096, .nPayload = 4096},
        SStreamRow{
            .pszName = "ShortLastSlice", .nStream = 1030 + 6 + 100, .nFileSize = 1124, .nPayload = 1124},
        SStreamRow{.pszName = "EmptyFile", .nStream = 6, .nFileSize = 0, .nPayload = 0}),
    [](const auto& info) { return std::string(info.param.pszName); });

// How each row's MCU behaves, and what becomes of the transfer.
enum class EEnd
{
    Verdict, // it reads everything and answers
    Stall,   // its window stays shut before the end; the owner gives up
    Silent,  // it holds everything, the end message included, and never answers
};

struct SAckRow
{
    const char* pszName;
    QStringList peerArgs;
    std::size_t nFileSize;
    EEnd eEnd;
};

void PrintTo(const SAckRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

constexpr int RECEIVE_BUFFER = 64 * 1024;

class CAcknowledgedTest : public ::testing::TestWithParam<SAckRow>
{
};

TEST_P(CAcknowledgedTest, LiesBetweenWhatTheMcuReadAndThatPlusItsBuffer)
{
    const SAckRow& row = GetParam();
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", row.nFileSize);
    CPeerHost peer(row.peerArgs + QStringList{"--receive-buffer", QString::number(RECEIVE_BUFFER)});
    ASSERT_TRUE(peer.IsRunning());
    ASSERT_TRUE(peer.WaitForLine("receive buffer "));
    const std::uint64_t nHeld = std::stoull(peer.FindLine("receive buffer ").substr(15));
    ASSERT_GE(nHeld, static_cast<std::uint64_t>(RECEIVE_BUFFER));

    CClientRun run;
    run.boxes.Script({IDNO});
    std::vector<STransferProgress> seen;
    run.owner.m_onProgress = [&] { seen.push_back(run.pSocket->GetProgress()); };
    run.Start(strFile, peer.GetPort());
    bool bKnown = true;
    ETransferPhase ePhaseAtStall = ETransferPhase::Connecting;
    switch (row.eEnd) {
    case EEnd::Verdict:
        ASSERT_TRUE(ServeUntil([&] { return run.pSocket->HasEnded(); }, 60s));
        EXPECT_EQ(run.pSocket->GetOutcome().eKind, ETransferOutcome::Rescued);
        break;
    case EEnd::Stall:
        // Until what the MCU acknowledged has stood for a second.
        ASSERT_TRUE(ServeUntil(
            [&] {
                run.pSocket->ReadAcknowledged();
                const STransferProgress p = run.pSocket->GetProgress();
                bKnown = p.IsAckKnown();
                return p.nPayloadSent > 0 && p.tTaken - p.tLastMoved > 1s;
            },
            60s));
        ePhaseAtStall = run.pSocket->GetPhase();
        run.pSocket->EndTransfer(ETransferOutcome::EndedByOwner, "stalled");
        break;
    case EEnd::Silent:
        ASSERT_TRUE(
            ServeUntil([&] { return run.pSocket->GetPhase() == ETransferPhase::AwaitingVerdict; }, 60s));
        run.pSocket->EndTransfer(ETransferOutcome::EndedByOwner, "no verdict");
        break;
    }
    ASSERT_TRUE(run.WaitClosed());
    // Payload bytes both: what the peer's session read. One that stopped
    // reading never reads of the close either; it says where it stopped.
    std::uint64_t nReceived = 0;
    if (row.eEnd == EEnd::Verdict) {
        ASSERT_TRUE(peer.WaitForLine("done "));
        nReceived = std::stoull(LineField(peer.FindLine("done "), "bytes"));
    } else {
        const std::string strNote = "no longer reading after ";
        std::string strLine;
        ASSERT_TRUE(ServeUntil([&] {
            for (const std::string& s : peer.ErrLines())
                if (s.find(strNote) != std::string::npos)
                    strLine = s;
            return !strLine.empty();
        }));
        nReceived = std::stoull(strLine.substr(strLine.find(strNote) + strNote.size()));
    }

    const STransferProgress end = run.pSocket->GetProgress();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].nBarValue, run.owner.m_progress[i]) << "the bar keeps what was handed over";
        EXPECT_LE(seen[i].Taken(), seen[i].nPayloadSent);
    }
    const auto& phases = run.owner.m_phases;
    if (!end.IsAckKnown() || !bKnown) {
        // Where the system cannot tell (wine), nothing is claimed of the MCU.
        EXPECT_EQ(std::count(phases.begin(), phases.end(), ETransferPhase::Delivering), 0);
        EXPECT_EQ(end.Taken(), end.nPayloadSent);
        return;
    }
    EXPECT_LE(nReceived, *end.nPayloadAcked);
    // Linux may take somewhat more than the size it reports while it learns
    // how much memory the payload costs: a buffer's worth at the most.
    EXPECT_LE(*end.nPayloadAcked, nReceived + 2 * nHeld);
    EXPECT_LE(*end.nPayloadAcked, end.nPayloadSent);
    EXPECT_EQ(end.bDelivered, row.eEnd != EEnd::Stall);
    if (row.eEnd == EEnd::Stall) {
        // Still handing over, or all of it handed over with the end message.
        EXPECT_LE(ePhaseAtStall, ETransferPhase::Delivering);
        EXPECT_LT(*end.nPayloadAcked, row.nFileSize);
        EXPECT_EQ(std::count(phases.begin(), phases.end(), ETransferPhase::AwaitingVerdict), 0)
            << "a shut window is never a wait for the verdict";
    } else {
        EXPECT_EQ(*end.nPayloadAcked, row.nFileSize);
        EXPECT_EQ(std::count(phases.begin(), phases.end(), ETransferPhase::AwaitingVerdict), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Peer, CAcknowledgedTest,
    ::testing::Values(
        SAckRow{.pszName = "Normal", .peerArgs = {}, .nFileSize = 2u << 20, .eEnd = EEnd::Verdict},
        // Slower than the client's send buffer drains: the end message is
        // handed over long before the MCU has it all.
        SAckRow{.pszName = "SlowReader",
                .peerArgs = {"--read-rate", "4000000"},
                .nFileSize = 1u << 20,
                .eEnd = EEnd::Verdict},
        SAckRow{.pszName = "StopsReading",
                .peerArgs = {"--stop-reading-after", "1048576"},
                .nFileSize = 4u << 20,
                .eEnd = EEnd::Stall},
        SAckRow{.pszName = "ReadsSlowlyThenStops",
                .peerArgs = {"--read-rate", "4000000", "--stop-reading-after", "524288"},
                .nFileSize = 4u << 20,
                .eEnd = EEnd::Stall},
        // It stops reading at the file's last byte: the end message waits in
        // its buffer, held and acknowledged, and no verdict comes.
        SAckRow{.pszName = "StallAfterTheEndMessage",
                .peerArgs = {"--stop-reading-after", "1048576"},
                .nFileSize = 1u << 20,
                .eEnd = EEnd::Silent}),
    [](const auto& info) { return std::string(info.param.pszName); });

// The tail has its phase: entered once the end message is handed over while
// the MCU is still taking data, left once it holds everything.
TEST(Acknowledged, TheTailIsAPhaseOfItsOwnBetweenSendingAndTheVerdict)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 1u << 20);
    CPeerHost peer({"--read-rate", "4000000", "--receive-buffer", QString::number(RECEIVE_BUFFER)});
    ASSERT_TRUE(peer.IsRunning());
    CClientRun run;
    run.boxes.Script({IDNO});
    std::vector<STransferProgress> atPhase;
    run.owner.m_onPhase = [&] { atPhase.push_back(run.pSocket->GetProgress()); };
    run.Start(strFile, peer.GetPort());
    ASSERT_TRUE(ServeUntil([&] { return run.pSocket->HasEnded(); }, 60s));
    const auto& phases = run.owner.m_phases;
    const auto itDelivering = std::find(phases.begin(), phases.end(), ETransferPhase::Delivering);
    if (!atPhase.front().IsAckKnown() && !run.pSocket->GetProgress().IsAckKnown()) {
        EXPECT_EQ(itDelivering, phases.end()) << "skipped where the system cannot tell";
        return;
    }
    ASSERT_NE(itDelivering, phases.end());
    const STransferProgress entered = atPhase[static_cast<std::size_t>(itDelivering - phases.begin())];
    EXPECT_TRUE(entered.bEndSent);
    EXPECT_EQ(entered.nPayloadSent, 1u << 20);
    EXPECT_LT(*entered.nPayloadAcked, 1u << 20);
    ASSERT_NE(itDelivering + 1, phases.end());
    EXPECT_EQ(*(itDelivering + 1), ETransferPhase::AwaitingVerdict);
    const STransferProgress left = atPhase[static_cast<std::size_t>(itDelivering - phases.begin()) + 1];
    EXPECT_TRUE(left.bDelivered);
    EXPECT_EQ(left.nPayloadAcked, 1u << 20);
    EXPECT_GE(left.AverageRate(), 1e6);
    EXPECT_LE(left.AverageRate(), 8e6) << "the rate is the MCU's, not the send buffer's";
}
} // namespace
