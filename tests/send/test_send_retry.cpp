// rescue-send --retries: only a failure before any work is tried again.

#include "SendRun.h"

namespace {
// ---------------------------------------------------------------------------
// Retries, resuming, dry runs

// The attempts' events of one address: each retry's reason, then the end's.
struct SAttempts
{
    std::vector<std::string> retried; // the reason of each retry, in order
    QJsonObject end;
};

// Sorts the mixed events of several addresses into one entry each and checks the attempt numbers
// on the way. An address gets its entry from a retry or an end event; its other events alone make
// none.
std::map<std::string, SAttempts> AttemptsByAddress(const std::vector<QJsonObject>& events)
{
    std::map<std::string, SAttempts> attempts;
    std::map<std::string, int> lastAttempt;
    for (const QJsonObject& event : events) {
        const std::string strAddress = event.value("address").toString().toStdString();
        const int nAttempt = event.value("attempt").toInt();
        // The first lookup of an address creates a 0, so attempt 1 passes. Numbers are compared
        // per address because the events of parallel sessions may interleave.
        EXPECT_GE(nAttempt, lastAttempt[strAddress]) << "attempts go forward";
        lastAttempt[strAddress] = nAttempt;
        if (event.value("event").toString() == "retry") {
            attempts[strAddress].retried.push_back(event.value("reason").toString().toStdString());
            // A retry event carries the number of the attempt that failed: the first comes with
            // attempt 1, when the list has just grown to one reason. Pushing before this check is
            // what makes the two equal.
            EXPECT_EQ(static_cast<std::size_t>(nAttempt), attempts[strAddress].retried.size());
        } else if (event.value("event").toString() == "end") {
            attempts[strAddress].end = event;
        }
    }
    return attempts;
}

struct SRetryRow
{
    const char* pszName;
    // How the simulated MCUs misbehave; one set of options serves all three addresses.
    QStringList peerArgs;
    QStringList sendArgs;
    // Picks a file too big for the socket buffers, so that the sender really blocks once the peer
    // stops reading.
    bool bLarge;
    // Expected from the process and in each address's end event alike, since all three addresses
    // meet the same fate.
    int nExit;
    std::vector<std::string> retried; // each address's retries' reasons
    const char* pszReason;            // each address's final reason
};

// Shows the row's name in a failure message instead of its raw bytes.
void PrintTo(const SRetryRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CRetryTest : public ::testing::TestWithParam<SRetryRow>
{
};

TEST_P(CRetryTest, OnlyAFailureBeforeAnyWorkIsTriedAgain)
{
    const SRetryRow& c = GetParam();
    CTempDir dir;
    const std::string strFile =
        c.bLarge ? dir.MakeFile("large.hvp", LARGER_THAN_BUFFERS) : dir.MakeFile("small.hvp", SMALL);
    const auto pPeer = StartFleetPeer(3, c.peerArgs);
    ASSERT_TRUE(pPeer->IsRunning());
    CSendRun run(PortArgs(pPeer->GetPort()) + c.sendArgs +
                 QStringList{"--json", "--no-reboot", QString::fromStdString(strFile)} +
                 AsArgs(FleetAddresses(3)));
    EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
    const auto attempts = AttemptsByAddress(ParseEvents(run.Out()));
    // An empty map would skip the loop below, and none of its checks would run.
    ASSERT_EQ(attempts.size(), 3u) << run.Out();
    for (const auto& [strAddress, a] : attempts) {
        SCOPED_TRACE(strAddress);
        EXPECT_EQ(a.retried, c.retried);
        EXPECT_EQ(a.end.value("reason").toString(), c.pszReason);
        // The exit is the last attempt's.
        EXPECT_EQ(a.end.value("exit").toInt(), c.nExit);
        // Attempts count from 1: two retries end in attempt 3, no retry in attempt 1.
        EXPECT_EQ(a.end.value("attempt").toInt(), static_cast<int>(c.retried.size() + 1));
    }
}

// Shortens the wait between attempts to 0.05 s so that the rows with retries finish quickly.
QStringList FastRetries(const QStringList& more)
{
    return QStringList{"--retry-delay", "0.05"} + more;
}

// With two refusals and three retries, attempts 1 and 2 are lost and attempt 3 is rescued; with
// one retry, attempt 2 is the last and its refusal is the result. Each address reports the full
// count, so refusals must count per address. The stall and half-close rows allow three retries and
// expect none: the kind of failure decides, not a spent allowance. "connection-lost" is retried
// after a refusal but not after a half-close, so the reason's name alone does not settle it.
INSTANTIATE_TEST_SUITE_P(
    RescueSendRetry, CRetryTest,
    ::testing::Values(SRetryRow{.pszName = "RefusesTwiceThenAccepts",
                                .peerArgs = {"--refuse-first", "2"},
                                .sendArgs = FastRetries({"--retries", "3"}),
                                .bLarge = false,
                                .nExit = 0,
                                .retried = {"connection-lost", "connection-lost"},
                                .pszReason = "rescued"},
                      SRetryRow{.pszName = "RefusesTwiceOneRetryTooFew",
                                .peerArgs = {"--refuse-first", "2"},
                                .sendArgs = FastRetries({"--retries", "1"}),
                                .bLarge = false,
                                .nExit = 4,
                                .retried = {"connection-lost"},
                                .pszReason = "connection-lost"},
                      SRetryRow{.pszName = "NoGrantInTime",
                                .peerArgs = {"--no-grant"},
                                .sendArgs = FastRetries({"--retries", "1", "--grant-timeout", "0.2"}),
                                .bLarge = false,
                                .nExit = 5,
                                .retried = {"grant-timeout"},
                                .pszReason = "grant-timeout"},
                      // The MCU may be erasing its flash.
                      SRetryRow{.pszName = "AStallIsNeverRetried",
                                .peerArgs = {"--stop-reading-after", "65536"},
                                .sendArgs = FastRetries({"--retries", "3", "--idle-timeout", "0.3"}),
                                .bLarge = true,
                                .nExit = 5,
                                .retried = {},
                                .pszReason = "idle-timeout"},
                      SRetryRow{.pszName = "NeverAfterTheEndOfTheFile",
                                .peerArgs = {"--half-close"},
                                .sendArgs = FastRetries({"--retries", "3"}),
                                .bLarge = false,
                                .nExit = 4,
                                .retried = {},
                                .pszReason = "connection-lost"},
                      SRetryRow{.pszName = "NoRetriesAskedFor",
                                .peerArgs = {"--refuse-first", "1"},
                                .sendArgs = {},
                                .bLarge = false,
                                .nExit = 4,
                                .retried = {},
                                .pszReason = "connection-lost"}),
    [](const auto& info) { return std::string(info.param.pszName); });
} // namespace
