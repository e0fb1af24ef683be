// The last transfer's record as pure functions of one value: what "Copy
// details" says and what the history keeps, the sender's digest among it.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/TransferRecord.h"

namespace {
using namespace std::chrono_literals;

// An ended transfer for the tests to start from and alter. Its size at the check (5000) differs
// from the size opened (6000), and its whole duration (20 s) from its data time (12 s), so reading
// the wrong field changes an expected value.
SLastTransfer Rescued()
{
    SLastTransfer last;
    last.strAddress = "10.0.0.7";
    last.strFile = "/srv/packets/zm.hvp";
    last.nCheckedSize = 5000;
    last.outcome.eKind = ETransferOutcome::Rescued;
    last.outcome.eReboot = ERebootRequest::Sent;
    last.outcome.tStarted = std::chrono::system_clock::now() - 30s;
    last.outcome.tEnded = last.outcome.tStarted + 20s;
    last.progress.nFileSize = 6000;
    last.progress.nPayloadSent = 6000;
    // The progress runs on the steady clock and the outcome on the system clock, so times of one
    // can't be subtracted from times of the other.
    last.progress.tStarted = std::chrono::steady_clock::now() - 25s;
    last.progress.tLastMoved = last.progress.tStarted + 12s;
    last.sent = CRescueClientSocket::SSentDigest{6000, std::string(64, 'b')};
    return last;
}

TEST(TransferRecord, TheHistoryEntryKeepsTheSizeAtOpenAndTheSendersDigest)
{
    SLastTransfer last = Rescued();
    const CRescueClientSocket::SSentDigest digest = *last.sent;
    SHistoryEntry entry = HistoryEntry(last);
    EXPECT_EQ(entry.strAddress, "10.0.0.7");
    EXPECT_EQ(entry.strFile, "/srv/packets/zm.hvp");
    EXPECT_EQ(entry.nSize, 6000u) << "the size the transfer opened, not Send's check";
    EXPECT_EQ(entry.strSha256, digest.strSha256);
    EXPECT_EQ(entry.nHashed, 6000u);
    EXPECT_TRUE(entry.IsWholeFileHashed());
    EXPECT_EQ(entry.strOutcome, "rescued");
    EXPECT_EQ(entry.strReboot, "sent");
    EXPECT_DOUBLE_EQ(entry.dSeconds, 20.0);
    // 6000 bytes over the 12 s from tStarted to tLastMoved give 500 B/s; over the outcome's 20 s
    // they would give 300.
    EXPECT_DOUBLE_EQ(entry.dRate, 500.0) << "over the data, not up to the verdict";
    // The entry's time is read back in whole milliseconds, so the system clock's finer ticks are
    // cut off before comparing.
    EXPECT_EQ(entry.tWhen.toMSecsSinceEpoch(),
              std::chrono::duration_cast<std::chrono::milliseconds>(last.outcome.tStarted.time_since_epoch())
                  .count());

    // A connect that failed: the file was never opened, nothing was hashed.
    last.outcome.eKind = ETransferOutcome::ConnectFailed;
    // With the opened size cleared, the entry has to fall back to nCheckedSize, 5000.
    last.progress = {};
    last.sent.reset();
    entry = HistoryEntry(last);
    EXPECT_EQ(entry.nSize, 5000u) << "as Send found it";
    EXPECT_TRUE(entry.strSha256.empty());
    EXPECT_EQ(entry.nHashed, 0u);
    // No bytes over no time must give exactly 0: a NaN from 0/0 would fail this comparison.
    EXPECT_EQ(entry.dRate, 0.0);
}

TEST(TransferRecord, DetailsSayTheDigestTheHistoryKeepsAndWhatIsNotKnown)
{
    const std::string strDetails = TransferDetails(Rescued());
    // Each part is searched for on its own, so neither their order nor the clock-dependent lines
    // are checked. 6000 / 1024 is about 5.86, shown rounded as 6 KiB beside the exact count.
    const std::string parts[] = {"MCU address: 10.0.0.7\n",
                                 "Packet file: /srv/packets/zm.hvp\n",
                                 "Size: 6 KiB (6000 bytes)\n",
                                 "SHA-256: " + std::string(64, 'b') + "\n",
                                 " [rescued]\n",
                                 "Average rate: 500 B/s (6000 bytes sent)\n"};
    for (const std::string& strPart : parts)
        EXPECT_NE(strDetails.find(strPart), std::string::npos) << strPart << "\n" << strDetails;

    // Before it has ended.
    SLastTransfer running;
    running.strAddress = "10.0.0.8";
    running.strFile = "/gone.hvp";
    const std::string strRunning = TransferDetails(running);
    for (const char* pszPart : {"Size: -\n", "SHA-256: pending (the transfer is still running)\n",
                                "Outcome: still running [none]\n"})
        EXPECT_NE(strRunning.find(pszPart), std::string::npos) << pszPart << "\n" << strRunning;
    // Lines without a value yet must be missing altogether, not shown with a placeholder as the
    // size is.
    for (const char* pszAbsent : {"Date:", "Started:", "Ended:", "Average rate:"})
        EXPECT_EQ(strRunning.find(pszAbsent), std::string::npos) << pszAbsent << "\n" << strRunning;
}

// The digest's line, row by row: what the sender hashed, and what the history
// entry of the same value holds.
struct SDigestRow
{
    const char* pszName;
    // Tells apart the two rows that have no digest: "-" once the sender is done, "pending" while
    // it still runs.
    bool bPending;
    std::optional<CRescueClientSocket::SSentDigest> sent;
    std::string strShown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row type's namespace.
void PrintTo(const SDigestRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CDigestLineTest : public ::testing::TestWithParam<SDigestRow>
{
};

TEST_P(CDigestLineTest, DetailsAndHistoryShowOneDigest)
{
    const SDigestRow& c = GetParam();
    SLastTransfer last = Rescued();
    last.bSentPending = c.bPending;
    last.sent = c.sent;
    // The newlines on both sides make the whole line match; without the last one, a bare digest
    // would also match a line that goes on with "(of the part sent...".
    EXPECT_NE(TransferDetails(last).find("\nSHA-256: " + c.strShown + "\n"), std::string::npos)
        << TransferDetails(last);
    const SHistoryEntry entry = HistoryEntry(last);
    // Without a digest the history holds an empty string and 0, never the "-" or "pending" that
    // the details show.
    EXPECT_EQ(entry.strSha256, c.sent ? c.sent->strSha256 : "");
    EXPECT_EQ(entry.nHashed, c.sent ? c.sent->nBytes : 0u);
}

// The row names become part of the test names, so they must be unique and without spaces.
// PartSent's total of 6000 is the opened size from Rescued(), not the checked 5000.
INSTANTIATE_TEST_SUITE_P(
    TransferRecord, CDigestLineTest,
    ::testing::Values(
        SDigestRow{"Whole", false, CRescueClientSocket::SSentDigest{6000, std::string(64, 'b')},
                   std::string(64, 'b')},
        SDigestRow{"PartSent", false, CRescueClientSocket::SSentDigest{2048, std::string(64, 'd')},
                   std::string(64, 'd') + " (of the part sent: 2048 of 6000 bytes)"},
        SDigestRow{"NothingHashed", false, std::nullopt, "-"},
        SDigestRow{"SenderStillRunning", true, std::nullopt, "pending (the transfer is still running)"}),
    [](const auto& info) { return std::string(info.param.pszName); });
} // namespace
