// The sender: what the MCU sees on the wire and what the owner's bar sees.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>

#include "ClientHarness.h"
#include "kit/ErrorText.h"
#include "kit/Fault.h"
#include "protocol/Messages.h"
#include "support/PlatformErrors.h"

namespace {
std::string Sha256Of(const std::string& strPath)
{
    QFile f(QString::fromStdString(strPath));
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
}

struct STransferSeen
{
    std::vector<std::size_t> payloads;
    std::vector<std::string> channels;
    std::string strDone;
};

STransferSeen RunTransfer(CClientRun& run, const std::string& strFile, const QStringList& peerArgs = {})
{
    STransferSeen seen;
    CPeerProcess peer(QStringList{"--trace"} + peerArgs);
    EXPECT_TRUE(peer.IsRunning());
    run.Start(strFile, peer.GetPort());
    EXPECT_TRUE(run.WaitClosed());
    EXPECT_TRUE(peer.WaitForLine("done "));
    for (const auto& s : TraceOf(peer, "MSG_DATA")) {
        seen.payloads.push_back(std::stoul(LineField(s, "payload")));
        seen.channels.push_back(LineField(s, "channel"));
    }
    seen.strDone = peer.FindLine("done ");
    return seen;
}
} // namespace

TEST(Sender, SlicesAndProgressFollowTheRule)
{
    using V = std::vector<std::size_t>;
    using P = std::vector<std::uint32_t>;
    struct SCase
    {
        std::size_t nSize;
        V payloads;
        P progress;
    };
    const SCase cases[] = {
        {2 * 1024 + 952, {1024, 1024, 952}, {343, 686, 1000}},
        {2 * 1024 - 4, {1024, 1020, 0}, {503, 1005, 1000}},
        {10 * 1024,
         {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 0},
         {100, 201, 301, 402, 502, 603, 704, 804, 905, 1005, 1000}},
        {0, {0}, {1000}},
        {1017, {1017}, {1000}},
        {1018, {1018, 0}, {1005, 1000}}, // 1024 bytes on the wire: not yet the last
        {3 * 1024, {1024, 1024, 1024, 0}, {335, 670, 1005, 1000}},
    };
    CTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nSize);
        const std::string strFile = dir.MakeFile("image-" + std::to_string(c.nSize) + ".hvp", c.nSize);
        // Taken first: where locks are mandatory the client's hold keeps us out too.
        const std::string strSha256 = Sha256Of(strFile);
        CClientRun run;
        auto seen = RunTransfer(run, strFile);
        EXPECT_EQ(seen.payloads, c.payloads);
        EXPECT_EQ(run.owner.m_progress, c.progress);
        EXPECT_EQ(seen.channels, std::vector<std::string>(c.payloads.size(), "5"));
        EXPECT_EQ(LineField(seen.strDone, "end"), "yes");
        EXPECT_EQ(LineField(seen.strDone, "bytes"), std::to_string(c.nSize));
        EXPECT_EQ(LineField(seen.strDone, "sha256"), strSha256);
    }
}

TEST(Sender, LargeFileArrivesWholeOnTheGrantedChannelWithProgressThatOnlyMoves)
{
    CTempDir dir;
    const std::size_t nSize = 3 * 1024 * 1024 + 517;
    const std::string strFile = dir.MakeFile("big.hvp", nSize);
    const std::string strSha256 = Sha256Of(strFile);
    CClientRun run;
    auto seen = RunTransfer(run, strFile, {"--channel", "42"});
    EXPECT_EQ(LineField(seen.strDone, "sha256"), strSha256);
    EXPECT_EQ(seen.payloads.size(), nSize / 1024 + 1);
    for (const auto& ch : seen.channels)
        ASSERT_EQ(ch, "42");
    ASSERT_FALSE(run.owner.m_progress.empty());
    EXPECT_EQ(run.owner.m_progress.back(), 1000u);
    for (std::size_t i = 1; i + 1 < run.owner.m_progress.size(); ++i)
        ASSERT_LT(run.owner.m_progress[i - 1], run.owner.m_progress[i]) << "repeats are not re-sent";
}

TEST(Sender, ReadFailuresNeverAnnounceTheImageAsComplete)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("image.hvp", 200 * 1024);
    {
        SCOPED_TRACE("the second read fails");
        CClientRun run;
        KitArmFault(EFaultPoint::Read, ERR_IO, 1);
        auto seen = RunTransfer(run, strFile);
        KitDisarmFaults();
        EXPECT_EQ(run.boxes.Texts(), std::vector<std::string>{"Cannot read the file " + strFile + "\n" +
                                                              GetSystemErrorText(ERR_IO)});
        EXPECT_EQ(LineField(seen.strDone, "end"), "no");
        EXPECT_FALSE(run.pSocket->HasSentEndOfFile());
    }
#ifdef _WIN32
    {
        // The file is held without sharing: nobody can shrink it meanwhile.
        SCOPED_TRACE("the file cannot be shrunk after it was opened");
        CClientRun run;
        bool bResized = true;
        run.owner.m_onState = [&] {
            if (run.pSocket->IsTransferring())
                bResized = QFile::resize(QString::fromStdString(strFile), 1000);
        };
        auto seen = RunTransfer(run, strFile);
        EXPECT_FALSE(bResized);
        EXPECT_EQ(LineField(seen.strDone, "end"), "yes");
        EXPECT_EQ(LineField(seen.strDone, "bytes"), std::to_string(200 * 1024));
    }
#else
    {
        SCOPED_TRACE("the file shrinks after it was opened");
        CClientRun run;
        run.owner.m_onState = [&] {
            // The grant's state notification comes before the sender starts.
            if (run.pSocket->IsTransferring())
                QFile::resize(QString::fromStdString(strFile), 1000);
        };
        auto seen = RunTransfer(run, strFile);
        EXPECT_EQ(run.boxes.Texts(),
                  std::vector<std::string>{"Cannot read the file " + strFile +
                                           "\nThe file is shorter than when it was opened."});
        EXPECT_EQ(LineField(seen.strDone, "end"), "no");
        EXPECT_EQ(LineField(seen.strDone, "data"), "0");
    }
#endif
}

TEST(Sender, StopWhileAMessageIsPartlyOutSendsNeitherTheRestNorTheEnd)
{
    // A peer that grants and then stops reading, so the sender is left with a
    // message half out; this test reads what arrived only after the stop.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    CTempDir dir;
    CClientRun run;
    run.Start(dir.MakeFile("image.hvp", 64 << 20), server.serverPort());
    ASSERT_TRUE(ServeUntil([&] { return server.hasPendingConnections(); }));
    QTcpSocket* pPeer = server.nextPendingConnection();
    pPeer->setReadBufferSize(64 * 1024);
    ASSERT_TRUE(ServeUntil([&] { return pPeer->bytesAvailable() >= static_cast<qint64>(MSG_START_LEN); }));
    const QByteArray start = pPeer->read(MSG_START_LEN);
    pPeer->write(QByteArray::fromHex("030000090205000000"));
    pPeer->flush();
    // Wait until the sender is stuck: its count no longer moves.
    std::uint64_t nLast = UINT64_MAX;
    auto lastChange = std::chrono::steady_clock::now();
    ASSERT_TRUE(ServeUntil(
        [&] {
            const auto nNow = run.pSocket->GetBytesSent();
            const auto now = std::chrono::steady_clock::now();
            if (nNow != nLast) {
                nLast = nNow;
                lastChange = now;
            }
            return nNow > 0 && now - lastChange > std::chrono::milliseconds(100);
        },
        std::chrono::seconds(20)));
    run.pSocket->Close();
    ASSERT_TRUE(ServeUntil([&] { return run.pSocket->HasSenderEnded(); }));
    EXPECT_FALSE(run.pSocket->HasSentEndOfFile());

    // Drain everything that made it out and walk it message by message.
    pPeer->setReadBufferSize(0);
    QByteArray stream;
    ServeUntil([&] {
        stream += pPeer->readAll();
        return pPeer->state() != QAbstractSocket::ConnectedState && pPeer->bytesAvailable() == 0;
    });
    stream += pPeer->readAll();
    std::size_t nPos = 0;
    int nEnds = 0;
    const auto nSize = static_cast<std::size_t>(stream.size());
    // A tail cut off within a message's header and type byte is as good as one
    // cut off later; where the cut falls depends on the system's buffers.
    while (nPos + TPKT_HDR_LEN + 1 <= nSize) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(stream.constData()) + nPos;
        const std::size_t nLen = (p[2] << 8) | p[3];
        ASSERT_EQ(p[0], 3);
        nEnds += p[4] == MSG_END;
        nPos += nLen;
    }
    EXPECT_EQ(nEnds, 0);
    // Whatever arrived is whole messages and at most one cut-off tail: nothing
    // was sent after the interrupted batch.
    EXPECT_TRUE(nPos >= nSize || nSize - nPos < TPKT_HDR_LEN + 1) << nPos << " of " << nSize;
}
