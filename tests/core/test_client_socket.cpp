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
} // namespace

TEST(ClientSocket, GrantRules)
{
    struct SCase
    {
        QStringList peerArgs;
        const char* pszWhy;
    };
    const SCase cases[] = {
        {{"--grant-255-first"}, "a grant of 255 is ignored and the next one taken"},
        {{"--grant-255-first", "--join"}, "both grants in one segment"},
        {{"--second-grant", "7"}, "a second grant is ignored"},
        {{"--drip"}, "replies dripped one byte per write"},
    };
    CTempDir dir;
    const std::string strFile = dir.MakeFile("image.hvp", 3000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhy);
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
}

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

TEST(ClientSocket, EachResultStatus)
{
    struct SCase
    {
        const char* pszStatus;
        int nAnswer;
        std::vector<std::string> boxes;
        unsigned nBoxType;
        const char* pszReboot;
    };
    const SCase cases[] = {
        {"0", IDYES, {SUCCESS_QUESTION}, MB_YESNO | MB_ICONQUESTION, "yes"},
        {"0", IDNO, {SUCCESS_QUESTION}, MB_YESNO | MB_ICONQUESTION, "no"},
        {"1", IDOK, {"Invalid channel number!"}, MB_OK | MB_ICONEXCLAMATION, "no"},
        {"2", IDOK, {"The packet file is invalid!"}, MB_OK | MB_ICONEXCLAMATION, "no"},
        {"7", IDOK, {}, 0, "no"},
    };
    CTempDir dir;
    const std::string strFile = dir.MakeFile("image.hvp", 2048);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("status ") + c.pszStatus + " answer " + std::to_string(c.nAnswer));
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
}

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

TEST(ClientSocket, FileThatCannotBeOpenedIsNamedLiterally)
{
    CTempDir dir;
    const std::string strLocked = dir.MakeFile("locked.hvp", 100);
    CFile holder;
    ASSERT_TRUE(holder.OpenReadExclusive(strLocked));
    const std::pair<std::string, int> paths[] = {{dir.File("missing 100%s%d.hvp"), ERR_NO_SUCH_FILE},
                                                 {strLocked, ERROR_SHARING_VIOLATION},
                                                 {dir.Path(), ERR_IS_A_FOLDER}};
    for (const auto& [strPath, nError] : paths) {
        SCOPED_TRACE(strPath);
        CPeerHost peer({"--trace"});
        CClientRun run;
        run.Start(strPath, peer.GetPort());
        ASSERT_TRUE(run.WaitClosed());
        EXPECT_EQ(run.boxes.Texts(), std::vector<std::string>{"Cannot open the file " + strPath + "\n" +
                                                              GetSystemErrorText(nError)});
        EXPECT_EQ(run.owner.m_states, std::vector<bool>{false});
        ASSERT_TRUE(peer.WaitForLine("done "));
        EXPECT_TRUE(TraceOf(peer, "MSG_START").empty());
    }
}

TEST(ClientSocket, AnnouncedNameIsCutFromThePath)
{
    CTempDir dir;
    const std::string strLong(200, 'n');
    // Where the backslash separates folders, x\y.hvp is y.hvp in the folder x.
    QDir(QString::fromStdString(dir.Path())).mkdir("x");
    dir.MakeFile("x\\y.hvp", 1);
    dir.MakeFile("plain.hvp", 1);
    dir.MakeFile("rel.hvp", 1);
    dir.MakeFile(strLong, 1);
    struct SCase
    {
        std::string strPath;
        std::string strName;
    };
    const SCase cases[] = {
        {dir.File("x\\y.hvp"), "y.hvp"},
        {dir.File("plain.hvp"), "plain.hvp"},
        {"rel.hvp", "rel.hvp"},
        {dir.File(strLong), strLong.substr(0, 127)},
    };
    const QString strOldCwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.Path()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strPath);
        CPeerHost peer({"--trace", "--no-grant"});
        CClientRun run;
        run.Start(c.strPath, peer.GetPort());
        ASSERT_TRUE(peer.WaitForLine("type=MSG_START")) << ::testing::PrintToString(run.boxes.Texts());
        run.pSocket->Close();
        ASSERT_TRUE(peer.WaitForLine("done "));
        EXPECT_EQ(LineField(peer.FindLine("done "), "name"), c.strName);
        EXPECT_EQ(LineField(TraceOf(peer, "MSG_START").at(0), "len"), "133");
    }
    QDir::setCurrent(strOldCwd);
}

TEST(ClientSocket, PeerClosingIsQuietAndDoesNotSpin)
{
    struct SCase
    {
        const char* pszWhy;
        QStringList peerArgs;
        std::uint64_t nFileSize;
        bool bTransferring; // before the close, and so after it
    };
    // Neither end message nor verdict can come before the close, however the
    // two processes are scheduled: the MCU closes before any grant, or
    // mid-transfer with a file far larger than every buffer between them.
    const SCase cases[] = {
        {"closed before the grant", {"--no-grant", "--close-after", "0"}, 3000, false},
        {"closed mid-transfer", {"--close-after", "4096"}, 1ull << 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhy);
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
}

TEST(ClientSocket, CloseOnANeverConnectedSocketStillNotifies)
{
    CRecordingOwner owner;
    CRescueClientSocket sock("/nonexistent", &owner);
    owner.m_pSocket = &sock;
    sock.Close();
    EXPECT_EQ(owner.m_states, std::vector<bool>{false});
}
