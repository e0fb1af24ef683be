// The last transfer's record as pure functions of one value: what "Copy
// details" says and what the history keeps, with the hashes handed in.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/TransferRecord.h"

namespace {
using namespace std::chrono_literals;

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
    last.progress.tStarted = std::chrono::steady_clock::now() - 25s;
    last.progress.tLastMoved = last.progress.tStarted + 12s;
    return last;
}

TEST(TransferRecord, TheHistoryEntryKeepsTheSizeAtOpenAndTheDigestHandedIn)
{
    SLastTransfer last = Rescued();
    const CRescueClientSocket::SSentDigest digest{6000, std::string(64, 'b')};
    SHistoryEntry entry = HistoryEntry(last, digest);
    EXPECT_EQ(entry.strAddress, "10.0.0.7");
    EXPECT_EQ(entry.strFile, "/srv/packets/zm.hvp");
    EXPECT_EQ(entry.nSize, 6000u) << "the size the transfer opened, not Send's check";
    EXPECT_EQ(entry.strSha256, digest.strSha256);
    EXPECT_EQ(entry.nHashed, 6000u);
    EXPECT_TRUE(entry.IsWholeFileHashed());
    EXPECT_EQ(entry.strOutcome, "rescued");
    EXPECT_EQ(entry.strReboot, "sent");
    EXPECT_DOUBLE_EQ(entry.dSeconds, 20.0);
    EXPECT_DOUBLE_EQ(entry.dRate, 500.0) << "over the data, not up to the verdict";
    EXPECT_EQ(entry.tWhen.toMSecsSinceEpoch(),
              std::chrono::duration_cast<std::chrono::milliseconds>(last.outcome.tStarted.time_since_epoch())
                  .count());

    // A connect that failed: the file was never opened, nothing was hashed.
    last.outcome.eKind = ETransferOutcome::ConnectFailed;
    last.progress = {};
    entry = HistoryEntry(last, std::nullopt);
    EXPECT_EQ(entry.nSize, 5000u) << "as Send found it";
    EXPECT_TRUE(entry.strSha256.empty());
    EXPECT_EQ(entry.nHashed, 0u);
    EXPECT_EQ(entry.dRate, 0.0);
}

TEST(TransferRecord, DetailsSayTheFileAsItIsNowAndWhatIsNotKnown)
{
    const std::string strDetails = TransferDetails(Rescued(), std::string(64, 'c'));
    const std::string parts[] = {"MCU address: 10.0.0.7\n",
                                 "Packet file: /srv/packets/zm.hvp\n",
                                 "Size: 6 KiB (6000 bytes)\n",
                                 "SHA-256: " + std::string(64, 'c') + "\n",
                                 " [rescued]\n",
                                 "Average rate: 500 B/s (6000 bytes sent)\n"};
    for (const std::string& strPart : parts)
        EXPECT_NE(strDetails.find(strPart), std::string::npos) << strPart << "\n" << strDetails;

    // Before it has ended (and with a file that cannot be read now).
    SLastTransfer running;
    running.strAddress = "10.0.0.8";
    running.strFile = "/gone.hvp";
    const std::string strRunning = TransferDetails(running, "");
    for (const char* pszPart : {"Size: -\n", "SHA-256: -\n", "Outcome: still running [none]\n"})
        EXPECT_NE(strRunning.find(pszPart), std::string::npos) << pszPart << "\n" << strRunning;
    for (const char* pszAbsent : {"Date:", "Started:", "Ended:", "Average rate:"})
        EXPECT_EQ(strRunning.find(pszAbsent), std::string::npos) << pszAbsent << "\n" << strRunning;
}
} // namespace
