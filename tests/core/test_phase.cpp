// The transfer's phase as its owner hears it, against the real simulated MCU:
// for every way a transfer goes, the phases announced in order, what each one
// promises at the moment it is announced, and the phase each box opened in.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "kit/MessageBox.h"
#include "support/ClientHarness.h"

namespace {
using namespace std::chrono_literals;
using P = ETransferPhase;

enum class EStart
{
    Peer,       // a peer with the row's arguments
    ClosedPort, // nothing listens any more
    NoFile,     // the packet file does not exist
};

struct SPhaseRow
{
    const char* pszName;
    QStringList peerArgs;
    std::vector<ETransferPhase> phases; // announced, in order
    // The phase (and verdict) each box opened in, in order.
    std::vector<std::string> boxesAt;
    ETransferOutcome eKind;
    EStart start = EStart::Peer;
    // The owner stops the transfer on hearing of this phase.
    std::optional<ETransferPhase> stopAt = std::nullopt;
    bool bLarge = false; // larger than loopback's buffers: the peer acts mid-file
};

void PrintTo(const SPhaseRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

const std::vector<ETransferPhase> ALL = {P::AwaitingGrant, P::Sending, P::AwaitingVerdict, P::VerdictReceived,
                                         P::Ended};

const SPhaseRow g_rows[] = {
    {"Rescued", {}, ALL, {"verdict-received 0"}, ETransferOutcome::Rescued},
    {"Status1", {"--status", "1"}, ALL, {"verdict-received 1"}, ETransferOutcome::InvalidChannel},
    {"Status2", {"--status", "2"}, ALL, {"verdict-received 2"}, ETransferOutcome::InvalidFile},
    {"OtherStatus", {"--status", "7"}, ALL, {}, ETransferOutcome::OtherStatus},
    {"ConnectRefused", {}, {P::Ended}, {"ended"}, ETransferOutcome::ConnectFailed, EStart::ClosedPort},
    {"FileCannotBeOpened", {}, {P::Ended}, {"ended"}, ETransferOutcome::FileOpenFailed, EStart::NoFile},
    {"PeerClosesBeforeTheGrant",
     {"--no-grant", "--close-after", "0"},
     {P::AwaitingGrant, P::Ended},
     {},
     ETransferOutcome::ConnectionLost},
    {"PeerClosesDuringTheSend",
     {"--close-after", "65536"},
     {P::AwaitingGrant, P::Sending, P::Ended},
     {},
     ETransferOutcome::ConnectionLost,
     EStart::Peer,
     std::nullopt,
     true},
    {"PeerClosesWhileTheVerdictIsAwaited",
     {"--half-close"},
     {P::AwaitingGrant, P::Sending, P::AwaitingVerdict, P::Ended},
     {},
     ETransferOutcome::ConnectionLost},
    {"OwnerStopsWhileConnecting",
     {},
     {P::Ended},
     {},
     ETransferOutcome::EndedByOwner,
     EStart::Peer,
     P::Connecting},
    {"OwnerStopsWhileTheGrantIsAwaited",
     {"--no-grant"},
     {P::AwaitingGrant, P::Ended},
     {},
     ETransferOutcome::EndedByOwner,
     EStart::Peer,
     P::AwaitingGrant},
    {"OwnerStopsOnSending",
     {},
     {P::AwaitingGrant, P::Sending, P::Ended},
     {},
     ETransferOutcome::EndedByOwner,
     EStart::Peer,
     P::Sending},
    {"OwnerStopsWhileTheVerdictIsAwaited",
     {"--verdict-delay", "60000"},
     {P::AwaitingGrant, P::Sending, P::AwaitingVerdict, P::Ended},
     {},
     ETransferOutcome::EndedByOwner,
     EStart::Peer,
     P::AwaitingVerdict},
    {"OwnerStopsOnTheVerdict", {}, ALL, {}, ETransferOutcome::EndedByOwner, EStart::Peer, P::VerdictReceived},
};

std::string Where(const CRescueClientSocket& socket)
{
    std::string str = TransferPhaseName(socket.GetPhase());
    if (const auto verdict = socket.GetVerdict())
        str += " " + std::to_string(*verdict);
    return str;
}

class CPhaseTest : public ::testing::TestWithParam<SPhaseRow>
{
};

TEST_P(CPhaseTest, AnnouncedInOrderOnceTrueAndBeforeAnyBox)
{
    const SPhaseRow& row = GetParam();
    CTempDir dir;
    const std::string strFile = row.start == EStart::NoFile ? dir.File("missing.hvp")
                                : row.bLarge                ? dir.MakeSparseFile("system.hvp", 32u << 20)
                                                            : dir.MakeFile("system.hvp", 5000);
    CPeerHost peer(QStringList{"--trace"} + row.peerArgs);
    ASSERT_TRUE(peer.IsRunning());
    const unsigned nPort = peer.GetPort();
    if (row.start == EStart::ClosedPort)
        peer.Stop();

    CClientRun run;
    run.boxes.Script({IDNO});
    run.boxes.NoteAtOpen([&] { return Where(*run.pSocket); });
    // What each phase promises, checked as it is announced.
    run.owner.m_onPhase = [&] {
        const CRescueClientSocket& socket = *run.pSocket;
        const ETransferPhase ePhase = run.owner.m_phases.back();
        SCOPED_TRACE(TransferPhaseName(ePhase));
        EXPECT_EQ(socket.GetPhase(), ePhase) << "announced once set";
        const auto& heard = run.owner.m_phases;
        const bool bVerdictHeard = std::find(heard.begin(), heard.end(), P::VerdictReceived) != heard.end();
        EXPECT_EQ(socket.GetVerdict().has_value(), bVerdictHeard) << "readable from its announcement on";
        switch (ePhase) {
        case P::Sending:
            // The grant's steps in their order: the state first, then the channel.
            EXPECT_EQ(run.owner.m_states, std::vector<bool>{true});
            EXPECT_EQ(socket.GetProgress().nChannel, 5)
                << "the channel is stored before sending is announced";
            break;
        case P::AwaitingVerdict:
            EXPECT_TRUE(socket.GetProgress().bEndSent);
            break;
        case P::VerdictReceived:
            EXPECT_EQ(run.boxes.Shown().size(), 0u) << "no box before the verdict is announced";
            EXPECT_FALSE(socket.HasEnded());
            break;
        case P::Ended:
            EXPECT_TRUE(socket.HasEnded());
            EXPECT_TRUE(run.owner.m_ended.empty()) << "the phase comes right before WM_TRANSFER_ENDED";
            break;
        default:
            break;
        }
        if (row.stopAt == ePhase)
            run.pSocket->EndTransfer(ETransferOutcome::EndedByOwner, "stopped");
    };
    run.Start(strFile, nPort);
    if (row.stopAt == P::Connecting)
        run.pSocket->EndTransfer(ETransferOutcome::EndedByOwner, "stopped");

    ASSERT_TRUE(ServeUntil([&] { return run.pSocket->HasEnded(); }, 30s));
    // A lost connection is only recorded; its owner ends it.
    if (!run.pSocket->IsStopping())
        run.pSocket->Close();
    ASSERT_TRUE(ServeUntil([&] { return run.pSocket->HasSenderEnded(); }, 30s));
    // A note from the sender still on its way moves nothing any more.
    ServeUntil([] { return false; }, 50ms);

    EXPECT_EQ(run.pSocket->GetOutcome().eKind, row.eKind)
        << TransferOutcomeName(run.pSocket->GetOutcome().eKind);
    std::vector<std::string> names, expected;
    for (const ETransferPhase ePhase : run.owner.m_phases)
        names.push_back(TransferPhaseName(ePhase));
    for (const ETransferPhase ePhase : row.phases)
        expected.push_back(TransferPhaseName(ePhase));
    EXPECT_EQ(names, expected);
    EXPECT_EQ(run.pSocket->GetPhase(), P::Ended);
    std::vector<std::string> boxesAt;
    for (const SShownBox& box : run.boxes.Shown())
        boxesAt.push_back(box.strAtOpen);
    EXPECT_EQ(boxesAt, row.boxesAt);

    if (row.stopAt == P::Sending) {
        // Stopped on hearing of it: no sender was started.
        ASSERT_TRUE(peer.WaitForLine("done "));
        EXPECT_TRUE(TraceOf(peer, "MSG_DATA").empty());
    }
    if (row.stopAt == P::VerdictReceived) {
        ASSERT_TRUE(peer.WaitForLine("done "));
        EXPECT_EQ(LineField(peer.FindLine("done "), "reboot"), "no");
    }
}

INSTANTIATE_TEST_SUITE_P(Transfer, CPhaseTest, ::testing::ValuesIn(g_rows),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(Phase, MachineNamesAreStableAndDistinct)
{
    const std::pair<ETransferPhase, const char*> names[] = {
        {P::Connecting, "connecting"},
        {P::AwaitingGrant, "awaiting-grant"},
        {P::Sending, "sending"},
        {P::AwaitingVerdict, "awaiting-verdict"},
        {P::VerdictReceived, "verdict-received"},
        {P::Ended, "ended"},
    };
    for (const auto& [ePhase, pszName] : names)
        EXPECT_STREQ(TransferPhaseName(ePhase), pszName);
}
} // namespace
