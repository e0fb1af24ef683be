// Every way a transfer ends gives exactly one outcome, announced once, against
// the real simulated MCU; and the progress snapshot ends at the file's size.
#include <gtest/gtest.h>

#include <cerrno>

#include "kit/MessageBox.h"
#include "support/ClientHarness.h"
#include "support/PlatformErrors.h"

namespace {
using namespace std::chrono_literals;

constexpr int ANY_SYSTEM_ERROR = -1;
// A peer that closes while data still arrives makes its kernel answer with a
// reset, so an orderly close (0) and a reset are both right.
constexpr int ANY_CODE = -2;

enum class EStart
{
    Peer,       // a peer with the row's arguments
    ClosedPort, // nothing listens any more
    NoFile,     // the packet file does not exist
};

enum class EOwner
{
    Waits,           // the owner only waits for the outcome
    EndsWhileAsking, // EndTransfer once the start request is out
    ClosesMidway,    // a plain Close once data flows
};

struct SOutcomeRow
{
    const char* pszName;
    QStringList peerArgs;
    std::size_t nFileSize;
    std::vector<int> answers; // the operator's answers to the boxes
    ETransferOutcome eKind;
    int nCode;
    ERebootRequest eReboot = ERebootRequest::NotAsked;
    EStart start = EStart::Peer;
    EOwner owner = EOwner::Waits;
    const char* pszText = nullptr; // the outcome's text when checked
};

const std::vector<SOutcomeRow>& OutcomeRows()
{
    constexpr std::size_t SMALL = 100'000;
    // Larger than loopback's socket buffers: the sender really stalls.
    constexpr std::size_t LARGE = 32u << 20;
    static const std::vector<SOutcomeRow> s_rows = {
        {"rescued and rebooted", {}, SMALL, {IDYES}, ETransferOutcome::Rescued, 0, ERebootRequest::Sent},
        {"rescued, reboot declined",
         {},
         SMALL,
         {IDNO},
         ETransferOutcome::Rescued,
         0,
         ERebootRequest::Declined},
        {"empty file rescued", {}, 0, {IDNO}, ETransferOutcome::Rescued, 0, ERebootRequest::Declined},
        {"status 1", {"--status", "1"}, SMALL, {IDOK}, ETransferOutcome::InvalidChannel, 0},
        {"status 2", {"--status", "2"}, SMALL, {IDOK}, ETransferOutcome::InvalidFile, 0},
        {"status 7", {"--status", "7"}, SMALL, {}, ETransferOutcome::OtherStatus, 7},
        {"closed mid-transfer",
         {"--close-after", "2000"},
         SMALL,
         {},
         ETransferOutcome::ConnectionLost,
         ANY_CODE},
        // The reset's error goes to whichever call meets it first: the sender's
        // send may take it, leaving the receive path an end of stream.
        {"reset mid-transfer",
         {"--reset-after", "2000"},
         SMALL,
         {},
         ETransferOutcome::ConnectionLost,
         ANY_CODE},
        {"half-closed instead of a verdict",
         {"--half-close"},
         SMALL,
         {},
         ETransferOutcome::ConnectionLost,
         0},
        {"connect refused",
         {},
         SMALL,
         {IDOK},
         ETransferOutcome::ConnectFailed,
         ERR_CONNECTION_REFUSED,
         ERebootRequest::NotAsked,
         EStart::ClosedPort},
        {"missing file",
         {},
         SMALL,
         {IDOK},
         ETransferOutcome::FileOpenFailed,
         ERR_NO_SUCH_FILE,
         ERebootRequest::NotAsked,
         EStart::NoFile},
        {"owner ends it while waiting for a grant",
         {"--no-grant"},
         SMALL,
         {},
         ETransferOutcome::EndedByOwner,
         0,
         ERebootRequest::NotAsked,
         EStart::Peer,
         EOwner::EndsWhileAsking,
         "stopped by the operator"},
        {"owner closes mid-transfer",
         {"--stop-reading-after", "65536"},
         LARGE,
         {},
         ETransferOutcome::EndedByOwner,
         0,
         ERebootRequest::NotAsked,
         EStart::Peer,
         EOwner::ClosesMidway,
         ""},
    };
    return s_rows;
}
} // namespace

TEST(Outcome, EachWayATransferEndsGivesOneOutcomeAnnouncedOnce)
{
    for (const SOutcomeRow& row : OutcomeRows()) {
        SCOPED_TRACE(row.pszName);
        CTempDir dir;
        const std::string strFile =
            row.start == EStart::NoFile ? dir.File("missing.hvp") : dir.MakeFile("system.hvp", row.nFileSize);
        CPeerHost peer(row.peerArgs);
        ASSERT_TRUE(peer.IsRunning());
        const unsigned nPort = peer.GetPort();
        if (row.start == EStart::ClosedPort)
            peer.Stop();

        CClientRun run;
        for (int nAnswer : row.answers)
            run.boxes.Script({nAnswer});
        run.Start(strFile, nPort);
        switch (row.owner) {
        case EOwner::Waits:
            break;
        case EOwner::EndsWhileAsking:
            ASSERT_TRUE(ServeUntil([&] { return run.pSocket->GetPhase() == ETransferPhase::AwaitingGrant; }));
            EXPECT_FALSE(run.pSocket->HasEnded());
            run.pSocket->EndTransfer(ETransferOutcome::EndedByOwner, "stopped by the operator");
            break;
        case EOwner::ClosesMidway:
            ASSERT_TRUE(ServeUntil([&] { return run.pSocket->GetProgress().nPayloadSent > 0; }));
            EXPECT_FALSE(run.pSocket->HasEnded());
            run.pSocket->Close();
            break;
        }
        ASSERT_TRUE(ServeUntil([&] { return run.pSocket->HasEnded(); }, 30s));

        const STransferOutcome outcome = run.pSocket->GetOutcome();
        EXPECT_EQ(outcome.eKind, row.eKind) << TransferOutcomeName(outcome.eKind) << ": " << outcome.strText;
        if (row.nCode == ANY_SYSTEM_ERROR) {
            EXPECT_NE(outcome.nCode, 0);
        } else if (row.nCode != ANY_CODE) {
            EXPECT_EQ(outcome.nCode, row.nCode);
        }
        EXPECT_EQ(outcome.eReboot, row.eReboot);
        if (row.pszText) {
            EXPECT_EQ(outcome.strText, row.pszText);
        }
        EXPECT_LE(outcome.tStarted, outcome.tEnded);

        if (row.eKind == ETransferOutcome::ConnectionLost) {
            // Recorded and announced only: what to do about it is the owner's.
            EXPECT_TRUE(run.pSocket->IsOpen());
            EXPECT_TRUE(run.pSocket->IsTransferring());
            run.pSocket->Close();
        }
        ASSERT_TRUE(ServeUntil([&] { return run.pSocket->HasSenderEnded(); }));
        EXPECT_EQ(run.owner.m_ended, std::vector<ETransferOutcome>{row.eKind});
        EXPECT_EQ(run.pSocket->GetOutcome().eKind, row.eKind) << "the first outcome stays";

        if (row.eReboot != ERebootRequest::NotAsked) {
            ASSERT_TRUE(peer.WaitForLine("done "));
            EXPECT_EQ(LineField(peer.FindLine("done "), "reboot"),
                      row.eReboot == ERebootRequest::Sent ? "yes" : "no");
        }
    }
}

TEST(Outcome, MachineNamesAreStableAndDistinct)
{
    const std::pair<ETransferOutcome, const char*> names[] = {
        {ETransferOutcome::None, "none"},
        {ETransferOutcome::Rescued, "rescued"},
        {ETransferOutcome::InvalidChannel, "invalid-channel"},
        {ETransferOutcome::InvalidFile, "invalid-file"},
        {ETransferOutcome::OtherStatus, "other-status"},
        {ETransferOutcome::ConnectFailed, "connect-failed"},
        {ETransferOutcome::ConnectionLost, "connection-lost"},
        {ETransferOutcome::FileOpenFailed, "file-open-failed"},
        {ETransferOutcome::FileReadFailed, "file-read-failed"},
        {ETransferOutcome::EndedByOwner, "ended-by-owner"},
    };
    for (const auto& [eKind, pszName] : names)
        EXPECT_STREQ(TransferOutcomeName(eKind), pszName);
}

TEST(Outcome, OnlyAVerdictCarriesAResultStatus)
{
    struct SRow
    {
        ETransferOutcome eKind;
        int nCode;
        int nStatus;
    };
    const SRow rows[] = {
        {ETransferOutcome::None, 0, -1},
        {ETransferOutcome::Rescued, 0, 0},
        {ETransferOutcome::InvalidChannel, 0, 1},
        {ETransferOutcome::InvalidFile, 0, 2},
        {ETransferOutcome::OtherStatus, 7, 7},
        {ETransferOutcome::OtherStatus, 255, 255},
        {ETransferOutcome::ConnectFailed, ERR_CONNECTION_REFUSED, -1},
        {ETransferOutcome::ConnectionLost, ECONNRESET, -1},
        {ETransferOutcome::FileOpenFailed, ENOENT, -1},
        {ETransferOutcome::FileReadFailed, EIO, -1},
        {ETransferOutcome::EndedByOwner, 0, -1},
    };
    for (const auto& row : rows) {
        STransferOutcome outcome;
        outcome.eKind = row.eKind;
        outcome.nCode = row.nCode;
        EXPECT_EQ(ResultStatusOf(outcome), row.nStatus) << TransferOutcomeName(row.eKind) << " " << row.nCode;
    }
}

TEST(Progress, TheSnapshotAgreesWithTheBarAndEndsAtTheFileSize)
{
    for (std::size_t nSize :
         {std::size_t{0}, std::size_t{1}, std::size_t{1017}, std::size_t{1018}, std::size_t{3000},
          std::size_t{1024}, std::size_t{3 * 1024}, std::size_t{64 * 1024}, std::size_t{200 * 1024}}) {
        SCOPED_TRACE(nSize);
        CTempDir dir;
        const std::string strFile = dir.MakeFile("system.hvp", nSize);
        CPeerHost peer;
        ASSERT_TRUE(peer.IsRunning());

        CClientRun run;
        run.boxes.Script({IDNO});
        std::vector<STransferProgress> seen;
        run.owner.m_onProgress = [&] { seen.push_back(run.pSocket->GetProgress()); };
        run.Start(strFile, peer.GetPort());
        ASSERT_TRUE(ServeUntil([&] { return run.pSocket->HasEnded(); }, 30s));
        EXPECT_EQ(run.pSocket->GetOutcome().eKind, ETransferOutcome::Rescued);

        ASSERT_EQ(seen.size(), run.owner.m_progress.size());
        std::uint64_t nLast = 0;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].nBarValue, run.owner.m_progress[i]) << "the snapshot is the bar's moment";
            EXPECT_EQ(seen[i].nFileSize, nSize);
            EXPECT_GE(seen[i].nPayloadSent, nLast);
            EXPECT_LE(seen[i].nPayloadSent, nSize);
            EXPECT_LE(seen[i].Fraction(), 1.0);
            // What the MCU acknowledged never runs ahead of what went out.
            EXPECT_LE(seen[i].Taken(), seen[i].nPayloadSent);
            nLast = seen[i].nPayloadSent;
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().nPayloadSent, nSize);

        // The MCU may answer before the sender has noted its end message.
        ASSERT_TRUE(ServeUntil([&] { return run.pSocket->HasSenderEnded(); }, 30s));
        const STransferProgress end = run.pSocket->GetProgress();
        EXPECT_TRUE(end.bEndSent);
        // The verdict came: the MCU holds all of it, and the counts a person
        // reads end at the file's size.
        // (Where the system cannot tell, wine, what went out stands in.)
        if (end.IsAckKnown()) {
            EXPECT_TRUE(end.bDelivered);
            EXPECT_EQ(end.nPayloadAcked, nSize);
        }
        EXPECT_EQ(end.Fraction(), 1.0);
        EXPECT_EQ(end.TimeLeft(), std::chrono::seconds(0));
        EXPECT_EQ(end.nPayloadSent, nSize);
        EXPECT_EQ(end.nBarValue, PROGRESS_SCALE);
        EXPECT_NE(end.tStarted, std::chrono::steady_clock::time_point{});
        EXPECT_GE(end.tTaken, end.tStarted);
    }
}

TEST(Progress, RateAndTimeLeftComeFromPayloadCounts)
{
    const auto t0 = std::chrono::steady_clock::now();
    STransferProgress p;
    p.nFileSize = 4000;
    p.tStarted = t0;
    p.tTaken = t0 + std::chrono::seconds(2);
    EXPECT_EQ(p.BytesPerSecond(), 0.0) << "nothing sent yet";
    EXPECT_EQ(p.TimeLeft(), std::nullopt);
    p.nPayloadSent = 1000;
    EXPECT_DOUBLE_EQ(p.BytesPerSecond(), 500.0);
    EXPECT_EQ(p.TimeLeft(), std::nullopt) << "no time left in the first 3 s";
    p.tTaken = t0 + std::chrono::seconds(4);
    EXPECT_DOUBLE_EQ(p.BytesPerSecond(), 250.0);
    EXPECT_EQ(p.TimeLeft(), std::chrono::seconds(12));
    EXPECT_DOUBLE_EQ(p.Fraction(), 0.25);
    p.nBarValue = 1100; // header bytes counted: the bar may pass its end early
    EXPECT_DOUBLE_EQ(p.Fraction(), 0.25);
}
