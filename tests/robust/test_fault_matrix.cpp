// The fault matrix: one row for each way a transfer can go wrong, from the
// peer, the packet file, the network or the settings store. Every row states
// what must hold, and the same body checks it:
//  - nothing crashes, and nothing hangs: each wait is bounded, and the
//    operator's Close always ends the client and its sender;
//  - the operator sees exactly the row's texts;
//  - a client left waiting costs nothing: no notification fires again and the
//    process uses little CPU while it waits;
//  - nothing goes on the wire that should not: the end message only after the
//    whole file, data only after a grant, nothing malformed.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>
#include <filesystem>

#include "RobustHarness.h"
#include "kit/Fault.h"
#include "kit/File.h"
#include "support/ClientHarness.h"

namespace {
using namespace std::chrono_literals;

const char APP_TITLE[] = "Rescue Client for ZentroMax";
const char REBOOT_QUESTION[] = "System is rescued successfully. Reboot system now?";
const char CONNECTION_LOST[] = "The connection to the MCU was lost.";
constexpr std::uint64_t SMALL_FILE = 5000;
// More than every buffer between the sender and a peer that stopped reading.
constexpr std::uint64_t LARGE_FILE = 64ull << 20;
constexpr auto IDLE_WINDOW = 300ms;
constexpr auto QUIET_SPELL = 100ms;

// How the row's situation comes about.
enum class ESetup
{
    Peer,               // rescue-peer with the row's arguments
    ReadFails,          // the packet file's second read fails (EIO)
    LockedFile,         // another opener holds the packet file
    ClosedPort,         // nothing listens on the port
    ConnectUnderWay,    // a listener with a full backlog; the operator closes meanwhile
    CloseAtOnce,        // the operator closes straight after the connect call
    UnwritableSettings, // the dialog, with a settings folder that cannot be made
    DialogPeer,         // the dialog, against rescue-peer with the row's arguments
};

// The moment the row's situation has come about.
enum class ESettle
{
    ClosedItself, // the client closed on its own and its sender ended
    Received,     // the peer's replies arrived
    EndThenReply, // the end message went out and the peer's reply to it came
    PeerGone,     // the platform reported the end of the connection
    SenderStuck,  // the sender's count stopped moving
    StateChanged, // the owner heard of a state change (a failed connect)
    AtOnce,
};

struct SFaultRow
{
    const char* pszName;
    QStringList peerArgs;
    ESetup eSetup;
    std::uint64_t nFileSize;
    ESettle eSettle;
    std::vector<std::string> boxes; // the texts the operator sees, in order
    bool bTransferring;             // what IsTransferring says once settled
    EWire eWire;
};

void PrintTo(const SFaultRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

QStringList BadLength(int nLength, bool bGrantFollows)
{
    QStringList args{"--bad-length", QString::number(nLength)};
    if (!bGrantFollows)
        args << "--no-grant";
    return args;
}

// Replies the client drops or ignores, with no grant after them: it must still
// be waiting, quietly, having sent nothing but its start request.
SFaultRow Ignored(const char* pszName, const QStringList& peerArgs)
{
    return {pszName, peerArgs, ESetup::Peer, SMALL_FILE, ESettle::Received, {}, false, EWire::NoData};
}

// Misbehaviour that the transfer goes through as if nothing had happened.
SFaultRow Unharmed(const char* pszName, const QStringList& peerArgs)
{
    return {pszName,           peerArgs, ESetup::Peer, SMALL_FILE, ESettle::ClosedItself,
            {REBOOT_QUESTION}, false,    EWire::Whole};
}

// clang-format off
const SFaultRow g_rows[] = {
    // The peer going away, seen by the client socket alone: no SIGPIPE death,
    // no box; it records the lost connection and leaves the reaction to its
    // owner (the dialog's rows below).
    {"PeerResetsMidTransfer", {"--reset-after", "65536"}, ESetup::Peer, LARGE_FILE,
     ESettle::PeerGone, {}, true, EWire::NoEnd},
    {"PeerHalfClosesBeforeItsResult", {"--half-close"}, ESetup::Peer, SMALL_FILE,
     ESettle::PeerGone, {}, true, EWire::Whole},
    {"PeerStopsReadingThenOperatorCloses", {"--stop-reading-after", "65536"}, ESetup::Peer,
     LARGE_FILE, ESettle::SenderStuck, {}, true, EWire::NoEnd},
    // Replies cut or joined anywhere are the same replies.
    Unharmed("RepliesDrippedOneByteAtATime", {"--drip", "--grant-255-first"}),
    Unharmed("RepliesJoinedInOneWrite", {"--join", "--grant-255-first", "--second-grant", "7"}),
    // A bad version byte drops what is buffered.
    Ignored("BadVersionByte", {"--bad-header", "--no-grant"}),
    // A length below the header's own size cannot be parsed past: dropped.
    Ignored("Length0", BadLength(0, false)),
    Ignored("Length1", BadLength(1, false)),
    Ignored("Length3", BadLength(3, false)),
    // Lengths 4 to 6 are whole packets too short to mean anything: skipped,
    // and the grant behind them is taken.
    Unharmed("Length4", BadLength(4, true)),
    Unharmed("Length5", BadLength(5, true)),
    Unharmed("Length6", BadLength(6, true)),
    // Longer than the reassembly buffer: dropped at the header, and the bytes
    // that follow it are dropped as garbage.
    Ignored("Length8193", BadLength(8193, false)),
    Ignored("Length8194", BadLength(8194, false)),
    Ignored("Length30000", BadLength(30000, false)),
    Ignored("Length65535", BadLength(65535, false)),
    // Replies too short for the fields that are read are ignored.
    Ignored("ShortGrant", {"--short-grant"}),
    {"ShortResult", {"--short-result"}, ESetup::Peer, SMALL_FILE,
     ESettle::EndThenReply, {}, true, EWire::Whole},
    // Results and grants out of turn.
    Unharmed("ResultBeforeTheGrantForTheComingChannel", {"--result-before-grant"}),
    {"ResultBeforeAnyGrantForNoChannel",
     {"--no-grant", "--result-before-grant", "--result-channel", "255", "--status", "2"},
     ESetup::Peer, SMALL_FILE, ESettle::ClosedItself, {"The packet file is invalid!"}, false, EWire::NoData},
    Unharmed("SecondGrant", {"--second-grant", "7"}),
    {"ResultForAnotherChannel", {"--result-channel", "9"}, ESetup::Peer, SMALL_FILE,
     ESettle::EndThenReply, {}, true, EWire::Whole},
    // The packet file.
    {"PacketFileFailsPartWay", {}, ESetup::ReadFails, 200 * 1024, ESettle::ClosedItself,
     {"Cannot read the file {file}\nInput/output error"}, false, EWire::NoEnd},
    {"PacketFileLockedByAnotherOpener", {}, ESetup::LockedFile, SMALL_FILE, ESettle::ClosedItself,
     {"Cannot open the file {file}\n{locked}"}, false, EWire::NothingAnnounced},
    // The connection.
    {"ConnectToAClosedPort", {}, ESetup::ClosedPort, SMALL_FILE,
     ESettle::StateChanged, {"Connection refused"}, false, EWire::NothingAnnounced},
    {"CloseWhileTheConnectIsUnderWay", {}, ESetup::ConnectUnderWay, SMALL_FILE,
     ESettle::AtOnce, {}, false, EWire::NothingAnnounced},
    {"CloseStraightAfterTheConnectCall", {}, ESetup::CloseAtOnce, SMALL_FILE,
     ESettle::AtOnce, {}, false, EWire::NothingAnnounced},
    // The same peers under the dialog, which reacts to the lost connection:
    // told at once, the client closed, no end message after it, Send enabled.
    {"DialogPeerClosesMidTransfer", {"--close-after", "65536"}, ESetup::DialogPeer, LARGE_FILE,
     ESettle::ClosedItself, {CONNECTION_LOST}, false, EWire::NoEnd},
    {"DialogPeerResetsMidTransfer", {"--reset-after", "65536"}, ESetup::DialogPeer, LARGE_FILE,
     ESettle::ClosedItself, {std::string(CONNECTION_LOST) + "\nConnection reset by peer"}, false, EWire::NoEnd},
    {"DialogPeerHalfClosesBeforeItsResult", {"--half-close"}, ESetup::DialogPeer, SMALL_FILE,
     ESettle::ClosedItself, {CONNECTION_LOST}, false, EWire::Whole},
    // The settings store: the write fails silently and the transfer runs.
    {"SettingsFolderCannotBeWritten", {}, ESetup::UnwritableSettings, SMALL_FILE,
     ESettle::ClosedItself, {REBOOT_QUESTION}, false, EWire::Whole},
};
// clang-format on

// What the platform and the client have told the owner so far: none of it may
// change while the client waits.
struct SCalls
{
    int nReceives;
    int nCloses;
    std::size_t nStates;
    std::size_t nBoxes;
    bool operator==(const SCalls&) const = default;
};

SCalls CallsOf(const CClientRun& run)
{
    return {run.pSocket->m_nReceives, run.pSocket->m_nCloses, run.owner.m_states.size(),
            run.boxes.Shown().size()};
}

void PrintTo(const SCalls& c, std::ostream* pOut)
{
    *pOut << "receives " << c.nReceives << ", closes " << c.nCloses << ", states " << c.nStates << ", boxes "
          << c.nBoxes;
}

bool Settle(CClientRun& run, ESettle eSettle)
{
    const auto& socket = *run.pSocket;
    switch (eSettle) {
    case ESettle::ClosedItself:
        return run.WaitClosed(60s);
    case ESettle::Received:
        return ServeUntil([&] { return socket.m_nReceives > 0; });
    case ESettle::EndThenReply:
        // The grant was one read; the reply to the end message is the next.
        return ServeUntil([&] { return socket.GetProgress().bEndSent && socket.m_nReceives >= 2; }, 60s);
    case ESettle::PeerGone:
        return ServeUntil([&] { return socket.m_nCloses > 0; }, 60s);
    case ESettle::SenderStuck: {
        std::uint64_t nLast = UINT64_MAX;
        auto lastChange = std::chrono::steady_clock::now();
        return ServeUntil(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                if (const auto nSent = socket.GetProgress().nPayloadSent; nSent != nLast) {
                    nLast = nSent;
                    lastChange = now;
                }
                return nLast > 0 && now - lastChange > 200ms;
            },
            60s);
    }
    case ESettle::StateChanged:
        return ServeUntil([&] { return !run.owner.m_states.empty(); });
    case ESettle::AtOnce:
        return true;
    }
    return false;
}

// Waits until nothing has called the client for a spell: whatever was on its
// way has arrived. A client that is called again and again never gets there.
bool WaitQuiet(const CClientRun& run)
{
    SCalls last = CallsOf(run);
    auto lastChange = std::chrono::steady_clock::now();
    return ServeUntil([&] {
        const auto now = std::chrono::steady_clock::now();
        if (const SCalls calls = CallsOf(run); !(calls == last)) {
            last = calls;
            lastChange = now;
        }
        return now - lastChange > QUIET_SPELL;
    });
}

class CFaultMatrix : public ::testing::TestWithParam<SFaultRow>
{
protected:
    void TearDown() override { KitDisarmFaults(); }
    void RunWithTheClientSocket(const SFaultRow& row);
    void RunWithTheDialog(const SFaultRow& row);
};

void CFaultMatrix::RunWithTheClientSocket(const SFaultRow& row)
{
    CTempDir dir;
    const std::string strFile = row.nFileSize > SMALL_FILE ? dir.MakeSparseFile("image.hvp", row.nFileSize)
                                                           : dir.MakeFile("image.hvp", row.nFileSize);

    std::unique_ptr<CPeerHost> pPeer;
    QTcpServer listener;
    QTcpSocket filler;
    CFile holder;
    unsigned nPort = 0;
    switch (row.eSetup) {
    case ESetup::ClosedPort:
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        nPort = listener.serverPort();
        listener.close();
        break;
    case ESetup::ConnectUnderWay:
        // A backlog of 0 holds one connection that nobody accepts; the kernel
        // then drops further handshakes, so the next connect stays under way.
        // Not even the listener accepts it: the event loop would let Qt take it
        // off the queue, and the client's handshake, tried again a second
        // later, would get through on a machine slow enough to take that long.
        listener.setListenBacklogSize(0);
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        listener.pauseAccepting();
        nPort = listener.serverPort();
        filler.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(nPort));
        ASSERT_TRUE(filler.waitForConnected(10000));
        break;
    default:
        pPeer = std::make_unique<CPeerHost>(row.peerArgs);
        ASSERT_TRUE(pPeer->IsRunning());
        nPort = pPeer->GetPort();
        break;
    }
    if (row.eSetup == ESetup::ReadFails)
        KitArmFault(EFaultPoint::Read, EIO, 1);
    if (row.eSetup == ESetup::LockedFile) {
        ASSERT_TRUE(holder.OpenReadExclusive(strFile));
    }

    CClientRun run;
    run.Start(strFile, nPort);
    if (row.eSetup == ESetup::ConnectUnderWay) {
        ServeIdle(IDLE_WINDOW);
        // Not connected, not failed: OnConnect would have opened the file.
        ASSERT_EQ(run.pSocket->GetProgress().nFileSize, 0u)
            << "the connect completed; the backlog was not full";
        ASSERT_TRUE(run.owner.m_states.empty());
    }
    if (row.eSetup == ESetup::ConnectUnderWay || row.eSetup == ESetup::CloseAtOnce)
        run.pSocket->Close();

    ASSERT_TRUE(Settle(run, row.eSettle)) << "the row's situation never came about";
    ASSERT_TRUE(WaitQuiet(run)) << "the client keeps being called";
    EXPECT_EQ(run.boxes.Texts(), WithPath(row.boxes, strFile));
    for (const auto& box : run.boxes.Shown())
        EXPECT_EQ(box.strCaption, APP_TITLE);
    EXPECT_EQ(run.pSocket->IsTransferring(), row.bTransferring);
    if (row.eSetup == ESetup::ConnectUnderWay || row.eSetup == ESetup::CloseAtOnce) {
        EXPECT_EQ(run.pSocket->GetProgress().nFileSize, 0u) << "a closed client socket went on to connect";
        EXPECT_EQ(run.owner.m_states, std::vector<bool>{false});
    }

    const SCalls before = CallsOf(run);
    const auto cpu = ServeIdle(IDLE_WINDOW);
    EXPECT_EQ(CallsOf(run), before) << "the client was called again while it waited";
    EXPECT_LT(cpu, IDLE_WINDOW / 2) << "the client spins while it waits";

    // The operator's Close ends whatever is left, the sender promptly.
    if (run.pSocket->IsOpen())
        run.pSocket->Close();
    EXPECT_TRUE(ServeUntil([&] { return run.pSocket->HasSenderEnded(); }));
    EXPECT_FALSE(run.owner.m_states.empty());
    EXPECT_FALSE(run.owner.m_states.back()) << "the last state tells the dialog to enable Send";
    EXPECT_EQ(run.pSocket->GetProgress().bEndSent, row.eWire == EWire::Whole);
    if (pPeer)
        ExpectWire(*pPeer, row.eWire, row.nFileSize);
}

void CFaultMatrix::RunWithTheDialog(const SFaultRow& row)
{
    CTempDir dir;
    // A plain file where the settings folder would be: no folder can be made
    // there, whoever runs the test (permissions do not stop root).
    const bool bUnwritable = row.eSetup == ESetup::UnwritableSettings;
    const std::string strSettingsRoot = bUnwritable ? dir.MakeFile("settings", 16) : dir.File("settings");
    const std::string strFile = row.nFileSize > SMALL_FILE ? dir.MakeSparseFile("image.hvp", row.nFileSize)
                                                           : dir.MakeFile("image.hvp", row.nFileSize);
    CPeerHost peer(row.peerArgs);
    ASSERT_TRUE(peer.IsRunning());
    CDialogDriver dialog(strSettingsRoot);
    dialog.Open(peer.GetPort());
    dialog.SetTarget(LOOPBACK, strFile);

    dialog.Click(IDC_SEND);
    ASSERT_TRUE(ServeUntil(
        [&] {
            const CRescueClientSocket* pSocket = dialog.GetSocket();
            return pSocket && !pSocket->IsOpen() && pSocket->HasSenderEnded() && dialog.IsEnabled(IDC_SEND);
        },
        60s));
    // A closing MCU's unread data turns its close into a reset, and a reset's
    // error goes to whichever call meets it first (the sender's send may take
    // it): so the lost-connection box may or may not carry the system's text.
    const auto firstLines = [](std::vector<std::string> texts) {
        for (std::string& strText : texts)
            if (strText.rfind(CONNECTION_LOST, 0) == 0)
                strText = CONNECTION_LOST;
        return texts;
    };
    EXPECT_EQ(firstLines(dialog.m_boxes.Texts()), firstLines(WithPath(row.boxes, strFile)));
    EXPECT_EQ(dialog.GetSocket()->IsTransferring(), row.bTransferring);
    if (bUnwritable) {
        EXPECT_TRUE(std::filesystem::is_regular_file(strSettingsRoot));
        EXPECT_EQ(std::filesystem::file_size(strSettingsRoot), 16u);
    }
    EXPECT_EQ(dialog.GetSocket()->GetProgress().bEndSent, row.eWire == EWire::Whole);

    const std::size_t nBoxes = dialog.m_boxes.Shown().size();
    EXPECT_LT(ServeIdle(IDLE_WINDOW), IDLE_WINDOW / 2);
    EXPECT_EQ(dialog.m_boxes.Shown().size(), nBoxes);
    ExpectWire(peer, row.eWire, row.nFileSize);
}
} // namespace

TEST_P(CFaultMatrix, WhatTheRowStatesHolds)
{
    const SFaultRow& row = GetParam();
    if (row.eSetup == ESetup::UnwritableSettings || row.eSetup == ESetup::DialogPeer)
        RunWithTheDialog(row);
    else
        RunWithTheClientSocket(row);
}

INSTANTIATE_TEST_SUITE_P(Robust, CFaultMatrix, ::testing::ValuesIn(g_rows),
                         [](const auto& info) { return std::string(info.param.pszName); });
