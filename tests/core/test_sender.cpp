// The sender: what the MCU sees on the wire and what the owner's bar sees.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>

#include "kit/ErrorText.h"
#include "kit/Fault.h"
#include "kit/File.h"
#include "kit/KitTypes.h"
#include "protocol/Messages.h"
#include "support/ClientHarness.h"
#include "support/PlatformErrors.h"
#include "transfer/SendHasher.h"

namespace {
struct STransferSeen
{
    std::vector<std::size_t> payloads;
    std::vector<std::string> channels;
    std::string strDone;
};

STransferSeen RunTransfer(CClientRun& run, const std::string& strFile, const QStringList& peerArgs = {})
{
    STransferSeen seen;
    CPeerHost peer(QStringList{"--trace"} + peerArgs);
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

// Waits until the sender is stuck against a peer that reads no more: its
// count of bytes sent no longer moves.
bool WaitUntilStuck(const CRescueClientSocket& socket)
{
    std::uint64_t nLast = UINT64_MAX;
    auto lastChange = std::chrono::steady_clock::now();
    return ServeUntil(
        [&] {
            const auto nNow = socket.GetProgress().nPayloadSent;
            const auto now = std::chrono::steady_clock::now();
            if (nNow != nLast) {
                nLast = nNow;
                lastChange = now;
            }
            return nNow > 0 && now - lastChange > std::chrono::milliseconds(100);
        },
        std::chrono::seconds(20));
}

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
    // Every worked example runs in memory (test_slice_source.cpp); these two
    // show the same cut on the wire: one ending on a short message, one on an
    // empty message after a full one, with the bar past 1000 before the end.
    const SCase cases[] = {
        {2 * 1024 + 952, {1024, 1024, 952}, {343, 686, 1000}},
        {2 * 1024 - 4, {1024, 1020, 0}, {503, 1005, 1000}},
    };
    CTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nSize);
        const std::string strFile = dir.MakeFile("image-" + std::to_string(c.nSize) + ".hvp", c.nSize);
        // Taken first: where locks are mandatory the client's hold keeps us out too.
        const std::string strSha256 = Sha256Hex(strFile);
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
    const std::string strSha256 = Sha256Hex(strFile);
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

// The sender hands the owner several values at once, and waits: each value is
// applied, in order, while the bytes it counts are all the sender has sent.
TEST(Sender, SeveralProgressValuesPerHandOverAreAppliedBeforeTheSenderGoesOn)
{
    CTempDir dir;
    const std::size_t nSize = 1024 * 1024;
    const std::string strFile = dir.MakeFile("batch.hvp", nSize);
    CClientRun run;
    std::vector<std::uint64_t> sentAtValue;
    run.owner.m_onProgress = [&] { sentAtValue.push_back(run.pSocket->GetProgress().nMessageBytesSent); };
    RunTransfer(run, strFile);
    const auto& values = run.owner.m_progress;
    ASSERT_EQ(values.size(), sentAtValue.size());
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 1000u);
    for (std::size_t i = 1; i + 1 < values.size(); ++i)
        ASSERT_LT(values[i - 1], values[i]);
    // Values applied while the same byte count stood came in one hand-over; the
    // last of each (but the final one's) is exactly what that count makes, so
    // the sender had not gone on before the owner had applied them all.
    std::size_t nHandOvers = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_LE(sentAtValue[i], nSize + nSize / 1024 * MSG_DATA_HDR_LEN);
        const bool bLastOfHandOver = i + 1 == values.size() || sentAtValue[i + 1] != sentAtValue[i];
        if (!bLastOfHandOver)
            continue;
        ++nHandOvers;
        if (i + 1 < values.size()) {
            EXPECT_EQ(values[i], sentAtValue[i] * 1000 / nSize) << "value " << i;
        }
    }
    EXPECT_LT(nHandOvers * 10, values.size()) << "expected many values per hand-over";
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
        EXPECT_FALSE(run.pSocket->GetProgress().bEndSent);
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

// Two senders read one open image side by side, each at its own position.
// Grown after it was opened, the image is no longer the one they began with:
// neither sends its end, and neither sends what was appended.
struct SSharedImageRow
{
    const char* pszName;
    bool bAppend;
};

void PrintTo(const SSharedImageRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CSharedImageTest : public ::testing::TestWithParam<SSharedImageRow>
{
};

TEST_P(CSharedImageTest, TransfersOfOneSharedImageReadItAtOnceAndEndOnlyWhileItIsUnchanged)
{
    const SSharedImageRow& c = GetParam();
    const std::size_t IMAGE = 300 * 1024;
#ifdef _WIN32
    // Windows keeps the writer out (File.AnOpenImageTellsEveryChangeOrKeepsItOut).
    if (c.bAppend)
        GTEST_SKIP() << "Windows keeps the writer out";
#endif
    CTempDir dir;
    const std::string strFile = dir.MakeFile("image.hvp", IMAGE);
    const std::string strSha = Sha256Hex(strFile);
    CFile image;
    ASSERT_TRUE(image.OpenReadShared(strFile));
    if (c.bAppend) {
        QFile f(QString::fromStdString(strFile));
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(QByteArray(5000, 'x')), 5000);
    }
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    {
        CClientRun first, second;
        first.Start(strFile, peer.GetPort(), "127.0.0.1", false, &image);
        second.Start(strFile, peer.GetPort(), "127.0.0.1", false, &image);
        ASSERT_TRUE(first.WaitClosed());
        ASSERT_TRUE(second.WaitClosed());
        for (CClientRun* pRun : {&first, &second}) {
            const STransferOutcome& outcome = pRun->pSocket->GetOutcome();
            if (c.bAppend) {
                EXPECT_EQ(outcome.eKind, ETransferOutcome::ImageChanged);
                EXPECT_EQ(outcome.nCode, ERROR_FILE_CHANGED);
                EXPECT_FALSE(pRun->pSocket->GetProgress().bEndSent);
            } else {
                EXPECT_EQ(outcome.eKind, ETransferOutcome::Rescued);
            }
        }
    }
    ASSERT_TRUE(ServeUntil([&] { return peer.LinesWith("done ").size() == 2; }));
    for (const std::string& strDone : peer.LinesWith("done ")) {
        EXPECT_EQ(LineField(strDone, "end"), c.bAppend ? "no" : "yes") << strDone;
        EXPECT_LE(std::stoull(LineField(strDone, "bytes")), IMAGE) << strDone;
        if (!c.bAppend) {
            EXPECT_EQ(LineField(strDone, "sha256"), strSha) << strDone;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sender, CSharedImageTest,
                         ::testing::Values(SSharedImageRow{.pszName = "Unchanged", .bAppend = false},
                                           SSharedImageRow{.pszName = "AppendedToAfterItsOpening",
                                                           .bAppend = true}),
                         [](const auto& info) { return std::string(info.param.pszName); });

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
    ASSERT_TRUE(WaitUntilStuck(*run.pSocket));
    run.pSocket->Close();
    ASSERT_TRUE(ServeUntil([&] { return run.pSocket->HasSenderEnded(); }));
    EXPECT_FALSE(run.pSocket->GetProgress().bEndSent);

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

// The hash an owner may ask the sender for covers exactly the bytes that went
// out: the whole file for a finished transfer, a prefix of it for one stopped
// on the way, nothing at all when it was not asked for.
struct SHashRow
{
    const char* pszName;
    bool bHashSent;
    bool bStopHalfway; // the MCU stops reading; the owner then stops the transfer
};

void PrintTo(const SHashRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CSentHashTest : public ::testing::TestWithParam<SHashRow>
{
};

TEST_P(CSentHashTest, TheHashOfWhatWentOutCoversExactlyTheBytesSent)
{
    const SHashRow& c = GetParam();
    CTempDir dir;
    // Larger than what the system's buffers take in once the MCU stops reading.
    const std::size_t nSize = (64u << 20) + 333;
    const std::string strFile = dir.MakeFile("hashed.hvp", nSize);
    QByteArray bytes;
    {
        // Closed before the transfers: on Windows the client opens it unshared.
        QFile file(QString::fromStdString(strFile));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
    }
    CPeerHost peer(c.bStopHalfway ? QStringList{"--stop-reading-after", "1048576"} : QStringList{});
    ASSERT_TRUE(peer.IsRunning());
    CClientRun run;
    run.Start(strFile, peer.GetPort(), "127.0.0.1", c.bHashSent);
    if (c.bStopHalfway) {
        ASSERT_TRUE(WaitUntilStuck(*run.pSocket));
        run.pSocket->Close();
    } else {
        run.boxes.Script({IDNO});
    }
    ASSERT_TRUE(run.WaitClosed());
    const auto digest = run.pSocket->GetSentDigest();
    if (!c.bHashSent) {
        EXPECT_FALSE(digest.has_value());
        return;
    }
    ASSERT_TRUE(digest.has_value());
    if (c.bStopHalfway) {
        EXPECT_GT(digest->nBytes, 0u);
        EXPECT_LT(digest->nBytes, nSize);
    } else {
        EXPECT_EQ(digest->nBytes, nSize);
        EXPECT_EQ(digest->strSha256, Sha256Hex(strFile));
    }
    const QByteArray prefix = bytes.left(static_cast<qsizetype>(digest->nBytes));
    EXPECT_EQ(digest->strSha256,
              QCryptographicHash::hash(prefix, QCryptographicHash::Sha256).toHex().toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Sender, CSentHashTest,
    ::testing::Values(SHashRow{.pszName = "WholeFileHashed", .bHashSent = true, .bStopHalfway = false},
                      SHashRow{.pszName = "StoppedHalfwayHashed", .bHashSent = true, .bStopHalfway = true},
                      SHashRow{.pszName = "WholeFileNotAskedFor", .bHashSent = false, .bStopHalfway = false}),
    [](const auto& info) { return std::string(info.param.pszName); });

// The sender builds each batch in the buffer of one that went BUFFERS - 1
// batches before: it must have been hashed by then, whatever the pieces.
TEST(Sender, TheHasherIsDoneWithABufferBeforeItsTurnComesRound)
{
    constexpr std::size_t BATCH = 64 * 1024;
    std::vector<std::vector<std::uint8_t>> buffers(CSendHasher::BUFFERS, std::vector<std::uint8_t>(BATCH));
    CSendHasher hasher;
    CSha256 expected;
    std::uint64_t nBytes = 0;
    for (std::size_t nBatch = 0; nBatch < 2000; ++nBatch) {
        std::vector<std::uint8_t>& buffer = buffers[nBatch % CSendHasher::BUFFERS];
        for (std::size_t i = 0; i < BATCH; ++i)
            buffer[i] = static_cast<std::uint8_t>(nBatch * 31 + i);
        // Pieces of every length up to a message's payload, an empty one among them.
        std::vector<CSendHasher::SPiece> pieces;
        for (std::size_t nAt = 0, nLen = nBatch % 1025; nAt < BATCH; nLen = (nLen * 7 + 3) % 1025) {
            nLen = std::min(nLen, BATCH - nAt);
            pieces.push_back({buffer.data() + nAt, nLen});
            expected.Add(buffer.data() + nAt, nLen);
            nAt += nLen;
            nBytes += nLen;
        }
        hasher.Add(pieces);
    }
    const CSendHasher::SResult result = hasher.Finish();
    EXPECT_EQ(result.nBytes, nBytes);
    ASSERT_TRUE(result.digest);
    EXPECT_EQ(CSha256::Hex(*result.digest), expected.HexDigest());
}
} // namespace
