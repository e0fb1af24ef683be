// The client socket against the real simulated MCU on loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <QTcpServer>
#include <cerrno>

#include "kit/ErrorText.h"
#include "kit/File.h"
#include "support/ClientHarness.h"
#include "support/PlatformErrors.h"

namespace {
const char* const SUCCESS_QUESTION = "System is rescued successfully. Reboot system now?";

unsigned ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const unsigned nPort = server.serverPort();
    server.close();
    return nPort;
}

std::vector<std::string> Channels(CPeerHost& peer)
{
    std::vector<std::string> out;
    for (const auto& s : TraceOf(peer, "MSG_DATA"))
        out.push_back(LineField(s, "channel"));
    return out;
}

struct SGrantRow
{
    const char* pszName;
    QStringList peerArgs;
};

class CGrantRulesTest : public ::testing::TestWithParam<SGrantRow>
{
};

TEST_P(CGrantRulesTest, OnlyTheFirstRealGrantIsTaken)
{
    const SGrantRow& c = GetParam();
    CTempDir dir;
    const std::string strFile = dir.MakeFile("image.hvp", 3000);
    CPeerHost peer(QStringList{"--trace"} + c.peerArgs);
    ASSERT_TRUE(peer.IsRunning());
    CClientRun run;
    run.Start(strFile, peer.GetPort());
    ASSERT_TRUE(run.WaitClosed());
    ASSERT_TRUE(peer.WaitForLine("done "));
    EXPECT_EQ(run.boxes.Texts(), std::vector<std::string>{SUCCESS_QUESTION});
    const auto channels = Channels(peer);
    EXPECT_EQ(channels, std::vector<std::string>(3, "5"));
    EXPECT_EQ(LineField(peer.FindLine("done "), "end"), "yes");
}

INSTANTIATE_TEST_SUITE_P(ClientSocket, CGrantRulesTest,
                         ::testing::Values(
                             // A grant of 255 is ignored and the next one taken.
                             SGrantRow{.pszName = "Grant255First", .peerArgs = {"--grant-255-first"}},
                             SGrantRow{.pszName = "BothGrantsInOneSegment",
                                       .peerArgs = {"--grant-255-first", "--join"}},
                             SGrantRow{.pszName = "SecondGrantIgnored", .peerArgs = {"--second-grant", "7"}},
                             SGrantRow{.pszName = "RepliesDrippedOneBytePerWrite", .peerArgs = {"--drip"}}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(ClientSocket, GrantThatLeavesChannel255DisablesSendButSendsNothing)
{
    CTempDir dir;
    CPeerHost peer({"--trace", "--no-grant", "--send-before-grant",
                    "03000009"
                    "02ff010000"});
    ASSERT_TRUE(peer.IsRunning());
    CClientRun run;
    run.Start(dir.MakeFile("image.hvp", 5000), peer.GetPort());
    ASSERT_TRUE(ServeUntil([&] { return run.pSocket->IsTransferring(); }));
    EXPECT_EQ(run.owner.m_states, std::vector<bool>{true});
    ASSERT_TRUE(ServeUntil([&] { return run.pSocket->HasSenderEnded(); }));
    run.pSocket->Close();
    ASSERT_TRUE(peer.WaitForLine("done "));
    EXPECT_TRUE(TraceOf(peer, "MSG_DATA").empty());
    EXPECT_TRUE(TraceOf(peer, "MSG_END").empty());
    EXPECT_TRUE(run.owner.m_progress.empty());
}

struct SStatusRow
{
    const char* pszName;
    const char* pszStatus;
    int nAnswer;
    std::vector<std::string> boxes;
    unsigned nBoxType;
    const char* pszReboot;
};

class CResultStatusTest : public ::testing::TestWithParam<SStatusRow>
{
};

TEST_P(CResultStatusTest, EachResultStatus)
{
    const SStatusRow& c = GetParam();
    CTempDir dir;
    const std::string strFile = dir.MakeFile("image.hvp", 2048);
    CPeerHost peer({"--trace", "--status", c.pszStatus});
    ASSERT_TRUE(peer.IsRunning());
    CClientRun run;
    run.boxes.Script({c.nAnswer});
    run.Start(strFile, peer.GetPort());
    ASSERT_TRUE(run.WaitClosed());
    ASSERT_TRUE(peer.WaitForLine("done "));
    EXPECT_EQ(run.boxes.Texts(), c.boxes);
    for (const auto& box : run.boxes.Shown()) {
        EXPECT_EQ(box.strCaption, "Rescue Client for ZentroMax");
        EXPECT_EQ(box.nType, c.nBoxType);
    }
    EXPECT_FALSE(run.pSocket->IsTransferring());
    EXPECT_FALSE(run.owner.m_states.empty());
    EXPECT_FALSE(run.owner.m_states.back()) << "the last state tells the dialog to enable Send";
    EXPECT_EQ(LineField(peer.FindLine("done "), "reboot"), c.pszReboot);
    const auto reboots = TraceOf(peer, "MSG_REBOOT");
    if (std::string(c.pszReboot) == "yes") {
        ASSERT_EQ(reboots.size(), 1u);
        EXPECT_EQ(LineField(reboots[0], "hex"), "0300000506");
    } else {
        EXPECT_TRUE(reboots.empty());
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ClientSocket, CResultStatusTest, ::testing::Values(
    SStatusRow{.pszName = "RescuedRebootYes", .pszStatus = "0", .nAnswer = IDYES, .boxes = {SUCCESS_QUESTION},
               .nBoxType = MB_YESNO | MB_ICONQUESTION, .pszReboot = "yes"},
    SStatusRow{.pszName = "RescuedRebootNo", .pszStatus = "0", .nAnswer = IDNO, .boxes = {SUCCESS_QUESTION},
               .nBoxType = MB_YESNO | MB_ICONQUESTION, .pszReboot = "no"},
    SStatusRow{.pszName = "InvalidChannel", .pszStatus = "1", .nAnswer = IDOK, .boxes = {"Invalid channel number!"},
               .nBoxType = MB_OK | MB_ICONEXCLAMATION, .pszReboot = "no"},
    SStatusRow{.pszName = "InvalidFile", .pszStatus = "2", .nAnswer = IDOK, .boxes = {"The packet file is invalid!"},
               .nBoxType = MB_OK | MB_ICONEXCLAMATION, .pszReboot = "no"},
    SStatusRow{.pszName = "OtherStatus", .pszStatus = "7", .nAnswer = IDOK, .boxes = {}, .nBoxType = 0,
               .pszReboot = "no"}),
    [](const auto& info) { return std::string(info.param.pszName); });
// clang-format on

TEST(ClientSocket, ResultsForOtherChannelsAndBeforeTheGrant)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("image.hvp", 1500);
    {
        SCOPED_TRACE("a result for channel 9 before the grant is ignored");
        CPeerHost peer({"--trace", "--send-before-grant",
                        "03000007"
                        "040901"});
        CClientRun run;
        run.Start(strFile, peer.GetPort());
        ASSERT_TRUE(run.WaitClosed());
        EXPECT_EQ(run.boxes.Texts(), std::vector<std::string>{SUCCESS_QUESTION});
    }
    {
        SCOPED_TRACE("a result for channel 255 before any grant ends the transfer");
        CPeerHost peer({"--trace", "--no-grant", "--send-before-grant",
                        "03000007"
                        "04ff01"});
        CClientRun run;
        run.Start(strFile, peer.GetPort());
        ASSERT_TRUE(run.WaitClosed());
        EXPECT_EQ(run.boxes.Texts(), std::vector<std::string>{"Invalid channel number!"});
        ASSERT_TRUE(peer.WaitForLine("done "));
        EXPECT_TRUE(TraceOf(peer, "MSG_DATA").empty());
    }
    {
        SCOPED_TRACE("a grant behind a closing result in the same read is not taken");
        CPeerHost peer({"--trace", "--no-grant", "--send-before-grant",
                        "03000007"
                        "04ff07"
                        "03000009"
                        "0205000000"});
        CClientRun run;
        run.Start(strFile, peer.GetPort());
        ASSERT_TRUE(run.WaitClosed());
        EXPECT_TRUE(run.boxes.Texts().empty());
        EXPECT_FALSE(run.pSocket->IsTransferring());
        EXPECT_EQ(run.owner.m_states, std::vector<bool>{false});
        ASSERT_TRUE(peer.WaitForLine("done "));
        EXPECT_TRUE(TraceOf(peer, "MSG_DATA").empty());
    }
}

TEST(ClientSocket, RefusedConnectionShowsTheSystemTextThenTheState)
{
    CTempDir dir;
    CClientRun run;
    run.owner.m_onState = [&] {
        // The text comes first, so the dialog re-enables Send after it.
        EXPECT_EQ(run.boxes.Shown().size(), 1u);
    };
    run.Start(dir.MakeFile("image.hvp", 10), ClosedPort());
    ASSERT_FALSE(run.bConnectedAtOnce);
    EXPECT_EQ(run.nConnectError, WSAEWOULDBLOCK);
    ASSERT_TRUE(ServeUntil([&] { return !run.owner.m_states.empty(); }));
    EXPECT_EQ(run.boxes.Texts(), std::vector<std::string>{GetSystemErrorText(ERR_CONNECTION_REFUSED)});
#ifndef _WIN32
    EXPECT_EQ(run.boxes.Texts()[0], "Connection refused");
#endif
    EXPECT_EQ(run.owner.m_states, std::vector<bool>{false});
    // A failed connection stays as it is until the owner discards the socket.
    EXPECT_TRUE(run.pSocket->IsOpen());
}

enum class EUnopenable
{
    Missing,       // its name full of printf's directives, which must stay text
    HeldElsewhere, // another program holds it open, shutting everyone else out
    Folder,
};

struct SUnopenableRow
{
    const char* pszName;
    EUnopenable eWhat;
    int nError;
};

class CUnopenableFileTest : public ::testing::TestWithParam<SUnopenableRow>
{
};

TEST_P(CUnopenableFileTest, FileThatCannotBeOpenedIsNamedLiterally)
{
    const SUnopenableRow& c = GetParam();
    CTempDir dir;
    CFile holder;
    std::string strPath;
    switch (c.eWhat) {
    case EUnopenable::Missing:
        strPath = dir.File("missing 100%s%d.hvp");
        break;
    case EUnopenable::HeldElsewhere:
        strPath = dir.MakeFile("locked.hvp", 100);
        ASSERT_TRUE(holder.OpenReadExclusive(strPath));
        break;
    case EUnopenable::Folder:
        strPath = dir.Path();
        break;
    }
    CPeerHost peer({"--trace"});
    CClientRun run;
    run.Start(strPath, peer.GetPort());
    ASSERT_TRUE(run.WaitClosed());
    EXPECT_EQ(run.boxes.Texts(), std::vector<std::string>{"Cannot open the file " + strPath + "\n" +
                                                          GetSystemErrorText(c.nError)});
    EXPECT_EQ(run.owner.m_states, std::vector<bool>{false});
    ASSERT_TRUE(peer.WaitForLine("done "));
    EXPECT_TRUE(TraceOf(peer, "MSG_START").empty());
}

INSTANTIATE_TEST_SUITE_P(
    ClientSocket, CUnopenableFileTest,
    ::testing::Values(
        SUnopenableRow{.pszName = "Missing", .eWhat = EUnopenable::Missing, .nError = ERR_NO_SUCH_FILE},
        SUnopenableRow{.pszName = "HeldElsewhere",
                       .eWhat = EUnopenable::HeldElsewhere,
                       .nError = ERROR_SHARING_VIOLATION},
        SUnopenableRow{.pszName = "Folder", .eWhat = EUnopenable::Folder, .nError = ERR_IS_A_FOLDER}),
    [](const auto& info) { return std::string(info.param.pszName); });

const std::string LONG_NAME(200, 'n');

struct SAnnouncedRow
{
    const char* pszName;
    std::string strFile; // made in a scratch folder
    bool bRelative;      // given to the socket as it stands, from that folder
    std::string strAnnounced;
};

class CAnnouncedNameTest : public ::testing::TestWithParam<SAnnouncedRow>
{
};

TEST_P(CAnnouncedNameTest, AnnouncedNameIsCutFromThePath)
{
    const SAnnouncedRow& c = GetParam();
    CTempDir dir;
    // Where the backslash separates folders, x\y.hvp is y.hvp in the folder x.
    QDir(QString::fromStdString(dir.Path())).mkdir("x");
    dir.MakeFile(c.strFile, 1);
    const std::string strPath = c.bRelative ? c.strFile : dir.File(c.strFile);
    const QString strOldCwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.Path()));
    CPeerHost peer({"--trace", "--no-grant"});
    CClientRun run;
    run.Start(strPath, peer.GetPort());
    const bool bStarted = peer.WaitForLine("type=MSG_START");
    QDir::setCurrent(strOldCwd);
    ASSERT_TRUE(bStarted) << ::testing::PrintToString(run.boxes.Texts());
    run.pSocket->Close();
    ASSERT_TRUE(peer.WaitForLine("done "));
    EXPECT_EQ(LineField(peer.FindLine("done "), "name"), c.strAnnounced);
    EXPECT_EQ(LineField(TraceOf(peer, "MSG_START").at(0), "len"), "133");
}

INSTANTIATE_TEST_SUITE_P(ClientSocket, CAnnouncedNameTest,
                         ::testing::Values(SAnnouncedRow{.pszName = "BackslashSeparates",
                                                         .strFile = "x\\y.hvp",
                                                         .bRelative = false,
                                                         .strAnnounced = "y.hvp"},
                                           SAnnouncedRow{.pszName = "Plain",
                                                         .strFile = "plain.hvp",
                                                         .bRelative = false,
                                                         .strAnnounced = "plain.hvp"},
                                           SAnnouncedRow{.pszName = "Relative",
                                                         .strFile = "rel.hvp",
                                                         .bRelative = true,
                                                         .strAnnounced = "rel.hvp"},
                                           SAnnouncedRow{.pszName = "LongCutAt127",
                                                         .strFile = LONG_NAME,
                                                         .bRelative = false,
                                                         .strAnnounced = LONG_NAME.substr(0, 127)}),
                         [](const auto& info) { return std::string(info.param.pszName); });

struct SPeerCloseRow
{
    const char* pszName;
    QStringList peerArgs;
    std::uint64_t nFileSize;
    bool bTransferring; // before the close, and so after it
};

class CPeerClosingTest : public ::testing::TestWithParam<SPeerCloseRow>
{
};

TEST_P(CPeerClosingTest, PeerClosingIsQuietAndDoesNotSpin)
{
    const SPeerCloseRow& c = GetParam();
    CTempDir dir;
    CPeerHost peer(c.peerArgs);
    ASSERT_TRUE(peer.IsRunning());
    CClientRun run;
    run.Start(dir.MakeSparseFile("image.hvp", c.nFileSize), peer.GetPort());
    ASSERT_TRUE(ServeUntil([&] { return run.pSocket->m_nCloses > 0; }));
    // Give a spinning socket every chance to show itself.
    ServeUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(run.pSocket->m_nCloses, 1);
    EXPECT_LE(run.pSocket->m_nReceives, 2);
    EXPECT_TRUE(run.boxes.Texts().empty());
    EXPECT_EQ(run.pSocket->IsTransferring(), c.bTransferring) << "the state does not change";
    EXPECT_FALSE(run.pSocket->GetProgress().bEndSent);
    run.pSocket->Close();
    EXPECT_TRUE(ServeUntil([&] { return run.pSocket->HasSenderEnded(); }));
    EXPECT_FALSE(run.pSocket->GetProgress().bEndSent);
}

// Neither end message nor verdict can come before the close, however the two
// ends are scheduled: the MCU closes before any grant, or mid-transfer with a
// file far larger than every buffer between them.
INSTANTIATE_TEST_SUITE_P(ClientSocket, CPeerClosingTest,
                         ::testing::Values(SPeerCloseRow{.pszName = "ClosedBeforeTheGrant",
                                                         .peerArgs = {"--no-grant", "--close-after", "0"},
                                                         .nFileSize = 3000,
                                                         .bTransferring = false},
                                           SPeerCloseRow{.pszName = "ClosedMidTransfer",
                                                         .peerArgs = {"--close-after", "4096"},
                                                         .nFileSize = 1ull << 30,
                                                         .bTransferring = true}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(ClientSocket, CloseOnANeverConnectedSocketStillNotifies)
{
    CRecordingOwner owner;
    CRescueClientSocket sock("/nonexistent", &owner);
    owner.m_pSocket = &sock;
    sock.Close();
    EXPECT_EQ(owner.m_states, std::vector<bool>{false});
}
} // namespace
