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

std::map<std::string, SAttempts> AttemptsByAddress(const std::vector<QJsonObject>& events)
{
    std::map<std::string, SAttempts> attempts;
    std::map<std::string, int> lastAttempt;
    for (const QJsonObject& event : events) {
        const std::string strAddress = event.value("address").toString().toStdString();
        const int nAttempt = event.value("attempt").toInt();
        EXPECT_GE(nAttempt, lastAttempt[strAddress]) << "attempts go forward";
        lastAttempt[strAddress] = nAttempt;
        if (event.value("event").toString() == "retry") {
            attempts[strAddress].retried.push_back(event.value("reason").toString().toStdString());
            EXPECT_EQ(static_cast<std::size_t>(nAttempt), attempts[strAddress].retried.size());
        } else if (event.value("event").toString() == "end") {
            attempts[strAddress].end = event;
        }
    }
    return attempts;
}

TEST(RescueSendRetry, OnlyAFailureBeforeAnyWorkIsTriedAgain)
{
    CTempDir dir;
    const std::string strSmall = dir.MakeFile("small.hvp", SMALL);
    const std::string strLarge = dir.MakeFile("large.hvp", LARGER_THAN_BUFFERS);
    const QStringList fast{"--retry-delay", "0.05"};
    const struct
    {
        const char* pszName;
        QStringList peerArgs;
        QStringList sendArgs;
        bool bLarge;
        int nExit;
        std::vector<std::string> retried; // each address's retries' reasons
        const char* pszReason;            // each address's final reason
    } cases[] = {
        {"refuses twice, then accepts",
         {"--refuse-first", "2"},
         fast + QStringList{"--retries", "3"},
         false,
         0,
         {"connection-lost", "connection-lost"},
         "rescued"},
        {"refuses twice, one retry too few",
         {"--refuse-first", "2"},
         fast + QStringList{"--retries", "1"},
         false,
         4,
         {"connection-lost"},
         "connection-lost"},
        {"no grant in time",
         {"--no-grant"},
         fast + QStringList{"--retries", "1", "--grant-timeout", "0.2"},
         false,
         5,
         {"grant-timeout"},
         "grant-timeout"},
        {"a stall is never retried: the MCU may be erasing its flash",
         {"--stop-reading-after", "65536"},
         fast + QStringList{"--retries", "3", "--idle-timeout", "0.3"},
         true,
         5,
         {},
         "idle-timeout"},
        {"never after the end of the file",
         {"--half-close"},
         fast + QStringList{"--retries", "3"},
         false,
         4,
         {},
         "connection-lost"},
        {"no retries asked for", {"--refuse-first", "1"}, {}, false, 4, {}, "connection-lost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const auto pPeer = StartFleetPeer(3, c.peerArgs);
        ASSERT_TRUE(pPeer->IsRunning());
        CSendRun run(
            PortArgs(pPeer->GetPort()) + c.sendArgs +
            QStringList{"--json", "--no-reboot", QString::fromStdString(c.bLarge ? strLarge : strSmall)} +
            AsArgs(FleetAddresses(3)));
        EXPECT_EQ(run.Finish(), c.nExit) << run.Err();
        const auto attempts = AttemptsByAddress(ParseEvents(run.Out()));
        ASSERT_EQ(attempts.size(), 3u) << run.Out();
        for (const auto& [strAddress, a] : attempts) {
            SCOPED_TRACE(strAddress);
            EXPECT_EQ(a.retried, c.retried);
            EXPECT_EQ(a.end.value("reason").toString(), c.pszReason);
            // The exit is the last attempt's.
            EXPECT_EQ(a.end.value("exit").toInt(), c.nExit);
            EXPECT_EQ(a.end.value("attempt").toInt(), static_cast<int>(c.retried.size() + 1));
        }
    }
}
} // namespace
