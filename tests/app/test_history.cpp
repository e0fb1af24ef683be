// The rescue history: every Send that reached a connection attempt is in it,
// across restarts of the dialog, with the hash of the bytes that went out;
// the file survives a crash's torn line, keeps its bound, exports to CSV a
// standard reader takes, and a history that cannot be written costs the
// rescue nothing.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>

#include "AppTestSupport.h"
#include "Version.h"
#include "app/RescueHistory.h"
#include "app/RescueHistoryDlg.h"
#include "kit/Translation.h"
#include "kit/UnicodeText.h"
#include "support/ImageChanges.h"

using namespace std::chrono_literals;

namespace {
// An entry as the dialog would write it, for files prepared by hand.
SHistoryEntry Entry(int n, const std::string& strFile = "zm.hvp", std::uint64_t nSize = 1000)
{
    SHistoryEntry e;
    e.tWhen = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + n * 1000LL).toOffsetFromUtc(3600);
    e.strVersion = RESCUE_VERSION;
    e.strAddress = "10.0.0." + std::to_string(n % 250 + 1);
    e.strFile = strFile;
    e.nSize = nSize;
    e.strSha256 = std::string(64, 'a');
    e.nHashed = nSize;
    e.strOutcome = "rescued";
    e.strText = "result status 0";
    e.strReboot = "declined";
    e.dSeconds = 1.5;
    e.dRate = 123456;
    return e;
}

void WriteFile(const std::string& strPath, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(strPath));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const std::string& strPath)
{
    QFile file(QString::fromStdString(strPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CHistoryTest : public CAppTest
{
protected:
    static CRescueHistoryDlg* OpenHistory(CRescueClientDlg& dlg)
    {
        ChooseFromMenu(dlg, QString::fromUtf8("History…"));
        auto* pHistory = dlg.findChild<CRescueHistoryDlg*>();
        EXPECT_TRUE(pHistory && QTest::qWaitForWindowActive(pHistory));
        return pHistory;
    }
    // One Send to the MCU, its success question answered No; true once it
    // has ended and its record, if any, has been written.
    bool Rescue(CRescueClientDlg& dlg, const std::string& strFile)
    {
        SetTarget(dlg, 0x7F000001, strFile);
        m_boxes.Script({IDNO});
        Click(dlg, IDC_SEND);
        return ServeUntil(
            [&] { return dlg.GetSocket() && dlg.GetSocket()->HasEnded() && !dlg.IsRecordPending(); }, 30s);
    }
    // A port of this machine where nothing listens: a connect is refused.
    static unsigned UnusedPort()
    {
        QTcpServer server;
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        return server.serverPort();
    }
    static void TruncateFile(const std::string& strFile, qint64 nSize)
    {
        ASSERT_TRUE(QFile::resize(QString::fromStdString(strFile), nSize));
    }
    std::vector<SHistoryEntry> Recorded() const
    {
        return CRescueHistory(QString::fromStdString(HistoryFile())).Read().entries;
    }
    static QString Cell(const CRescueHistoryDlg& history, int nRow, int nColumn)
    {
        const QTableWidgetItem* pItem = history.GetTable()->item(nRow, nColumn);
        return pItem ? pItem->text() : QString();
    }
};

// The window speaks the operator's language: the outcome and the reboot in
// words, the program's own details translated, the system's as they stand;
// the file keeps its keys and English.
TEST_F(CHistoryTest, ValuesShowInTheOperatorsLanguageAndTheFileKeepsItsKeys)
{
    SHistoryEntry lost = Entry(1);
    lost.strOutcome = "connection-lost";
    lost.strText = "The connection was closed by the peer.";
    lost.strReboot = "not-asked";
    SHistoryEntry odd = Entry(2);
    odd.strOutcome = "a-later-outcome";
    odd.strText = "Connection reset by peer";
    ASSERT_TRUE(CRescueHistory(QString::fromStdString(HistoryFile())).Append(lost));
    ASSERT_TRUE(CRescueHistory(QString::fromStdString(HistoryFile())).Append(odd));
    ASSERT_TRUE(KitInstallTranslations(QLocale(QLocale::German, QLocale::Germany)));
    auto pDlg = OpenDialog();
    ChooseCommand(*pDlg, IDM_HISTORY);
    const auto* pHistory = pDlg->findChild<CRescueHistoryDlg*>();
    ASSERT_NE(pHistory, nullptr);
    // Newest first.
    EXPECT_EQ(Cell(*pHistory, 1, CRescueHistoryDlg::COLUMN_OUTCOME).toStdString(), "Verbindung verloren");
    EXPECT_EQ(Cell(*pHistory, 1, CRescueHistoryDlg::COLUMN_TEXT).toStdString(),
              "Die Gegenstelle hat die Verbindung geschlossen.");
    EXPECT_EQ(Cell(*pHistory, 1, CRescueHistoryDlg::COLUMN_REBOOT).toStdString(), "nicht gefragt");
    EXPECT_EQ(Cell(*pHistory, 0, CRescueHistoryDlg::COLUMN_OUTCOME).toStdString(), "a-later-outcome");
    EXPECT_EQ(Cell(*pHistory, 0, CRescueHistoryDlg::COLUMN_TEXT).toStdString(), "Connection reset by peer");
    EXPECT_EQ(Cell(*pHistory, 0, CRescueHistoryDlg::COLUMN_REBOOT).toStdString(), "abgelehnt");
    KitRemoveTranslations();
    const std::vector<SHistoryEntry> recorded = Recorded();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].strOutcome, "connection-lost");
    EXPECT_EQ(recorded[0].strReboot, "not-asked");
    EXPECT_EQ(recorded[0].strText, "The connection was closed by the peer.");
}

TEST_F(CHistoryTest, EveryAttemptIsRecordedAndSurvivesARestart)
{
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = m_files.MakeFile("zentro, rescue #1.hvp", 70000);
    {
        auto pDlg = OpenDialog(peer.GetPort());
        ASSERT_TRUE(Rescue(*pDlg, strFile));
        // A connection attempt that fails is an attempt too: an MCU that is off.
        pDlg->SetPort(UnusedPort());
        ASSERT_TRUE(Rescue(*pDlg, strFile));
    }
    // A new dialog, as after the program was closed and started again.
    auto pDlg = OpenDialog(peer.GetPort());
    CRescueHistoryDlg* pHistory = OpenHistory(*pDlg);
    ASSERT_NE(pHistory, nullptr);
    ASSERT_EQ(pHistory->GetTable()->rowCount(), 2);
    // Newest first: the failed connect above the rescue.
    EXPECT_EQ(Cell(*pHistory, 0, CRescueHistoryDlg::COLUMN_OUTCOME), "connect-failed");
    EXPECT_EQ(Cell(*pHistory, 1, CRescueHistoryDlg::COLUMN_OUTCOME), "rescued");
    EXPECT_EQ(Cell(*pHistory, 1, CRescueHistoryDlg::COLUMN_REBOOT), "declined");
    EXPECT_EQ(Cell(*pHistory, 1, CRescueHistoryDlg::COLUMN_SHA256).toStdString(), Sha256Hex(strFile));

    const std::vector<SHistoryEntry> entries = Recorded();
    ASSERT_EQ(entries.size(), 2u);
    const SHistoryEntry& rescued = entries[0];
    EXPECT_EQ(rescued.strAddress, "127.0.0.1");
    EXPECT_EQ(rescued.strFile, strFile);
    EXPECT_EQ(rescued.nSize, 70000u);
    EXPECT_EQ(rescued.strSha256, Sha256Hex(strFile));
    EXPECT_TRUE(rescued.IsWholeFileHashed());
    EXPECT_EQ(rescued.strOutcome, "rescued");
    EXPECT_EQ(rescued.strReboot, "declined");
    EXPECT_EQ(rescued.strVersion, RESCUE_VERSION);
    EXPECT_GT(rescued.dSeconds, 0.0);
    EXPECT_GT(rescued.dRate, 0.0);
    EXPECT_LE(std::abs(rescued.tWhen.secsTo(QDateTime::currentDateTime())), 120);
    const SHistoryEntry& failed = entries[1];
    EXPECT_EQ(failed.strOutcome, "connect-failed");
    EXPECT_NE(failed.nCode, 0);
    EXPECT_FALSE(failed.strText.empty());
    // Nothing went out: no hash, and the size is the one Send checked.
    EXPECT_TRUE(failed.strSha256.empty());
    EXPECT_EQ(failed.nSize, 70000u);
    // The file's own lines carry their format's version and say what the hash covers.
    const QByteArray firstLine = ReadFile(HistoryFile()).split('\n').front();
    const QJsonObject obj = QJsonDocument::fromJson(firstLine).object();
    EXPECT_EQ(obj["v"].toInt(), CRescueHistory::FORMAT_VERSION);
    EXPECT_EQ(obj["sha256_of"].toString(), "file");
    // The local time with its offset from UTC ("Z" where that is none).
    EXPECT_TRUE(
        QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)$")
            .match(obj["time"].toString())
            .hasMatch())
        << obj["time"].toString().toStdString();
}

// A transfer the operator stopped on the way is recorded with the hash of the
// part the MCU got, said to be the part.
TEST_F(CHistoryTest, AStoppedTransferHasTheHashOfThePartSent)
{
    CPeerHost peer({"--stop-reading-after", "1048576"});
    ASSERT_TRUE(peer.IsRunning());
    const std::size_t nSize = (64u << 20) + 5;
    const std::string strFile = m_files.MakeFile("big.hvp", nSize);
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    Click(*pDlg, IDC_SEND);
    // Once the MCU has taken what it takes and the bytes sent stop moving.
    std::uint64_t nLast = UINT64_MAX;
    auto lastChange = std::chrono::steady_clock::now();
    ASSERT_TRUE(ServeUntil(
        [&] {
            if (!pDlg->GetSocket())
                return false;
            const auto nNow = pDlg->GetSocket()->GetProgress().nPayloadSent;
            const auto now = std::chrono::steady_clock::now();
            if (nNow != nLast) {
                nLast = nNow;
                lastChange = now;
            }
            return nNow > 0 && now - lastChange > 100ms;
        },
        30s));
    m_boxes.Script({IDYES});
    ChooseFromMenu(*pDlg, "Stop transfer");
    ASSERT_TRUE(pDlg->GetSocket()->HasEnded());

    const std::vector<SHistoryEntry> entries = Recorded();
    ASSERT_EQ(entries.size(), 1u);
    const SHistoryEntry& e = entries[0];
    EXPECT_EQ(e.strOutcome, "ended-by-owner");
    EXPECT_EQ(e.nSize, nSize);
    ASSERT_GT(e.nHashed, 0u);
    ASSERT_LT(e.nHashed, nSize);
    EXPECT_FALSE(e.IsWholeFileHashed());
    QFile file(QString::fromStdString(strFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(e.strSha256,
              QCryptographicHash::hash(file.read(static_cast<qint64>(e.nHashed)), QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString());
    CRescueHistoryDlg* pHistory = OpenHistory(*pDlg);
    ASSERT_NE(pHistory, nullptr);
    EXPECT_TRUE(Cell(*pHistory, 0, CRescueHistoryDlg::COLUMN_SHA256).contains("the part sent"));
}

// "Copy details" and the history are one record of what the MCU was given:
// after a whole, a stopped and an early-ended transfer, the digest of the
// bytes sent, however the file has changed since; pending while it runs.
enum class EEnd
{
    Whole,
    Stopped,
    ConnectRefused,
};

struct SDetailsRow
{
    const char* pszName;
    EEnd eEnd;
};

void PrintTo(const SDetailsRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CDetailsRecordTest : public CHistoryTest, public ::testing::WithParamInterface<SDetailsRow>
{
protected:
    std::string CopiedDigest(CRescueClientDlg& dlg)
    {
        QGuiApplication::clipboard()->clear();
        ChooseFromMenu(dlg, "Copy details");
        const QString strDetails = QGuiApplication::clipboard()->text();
        const QRegularExpressionMatch line = QRegularExpression("\nSHA-256: ([^\n]*)\n").match(strDetails);
        EXPECT_TRUE(line.hasMatch()) << strDetails.toStdString();
        return line.captured(1).toStdString();
    }
};

TEST_P(CDetailsRecordTest, CopyDetailsGivesTheDigestTheHistoryHolds)
{
    const SDetailsRow& c = GetParam();
    CPeerHost peer(c.eEnd == EEnd::Stopped ? QStringList{"--stop-reading-after", "1048576"} : QStringList{});
    ASSERT_TRUE(peer.IsRunning());
    const std::size_t nSize = c.eEnd == EEnd::Stopped ? (16u << 20) + 5 : 70000;
    const std::string strFile = m_files.MakeFile("record.hvp", nSize);
    auto pDlg = OpenDialog(peer.GetPort());
    if (c.eEnd == EEnd::ConnectRefused)
        pDlg->SetPort(UnusedPort());
    if (c.eEnd == EEnd::Stopped) {
        EnterTarget(*pDlg, "127.0.0.1", strFile);
        Click(*pDlg, IDC_SEND);
        ASSERT_TRUE(ServeUntil(
            [&] { return pDlg->GetSocket() && pDlg->GetSocket()->GetProgress().nPayloadSent; }, 30s));
        EXPECT_EQ(CopiedDigest(*pDlg), "pending (the transfer is still running)");
        m_boxes.Script({IDYES});
        ChooseFromMenu(*pDlg, "Stop transfer");
        ASSERT_TRUE(ServeUntil([&] { return !pDlg->IsRecordPending(); }, 30s));
    } else {
        ASSERT_TRUE(Rescue(*pDlg, strFile));
    }
    // The file as it is now is not what was sent.
    TruncateFile(strFile, 1000);

    const std::vector<SHistoryEntry> entries = Recorded();
    ASSERT_EQ(entries.size(), 1u);
    const SHistoryEntry& e = entries[0];
    const std::string strCopied = CopiedDigest(*pDlg);
    switch (c.eEnd) {
    case EEnd::Whole:
        EXPECT_TRUE(e.IsWholeFileHashed());
        EXPECT_EQ(strCopied, e.strSha256);
        break;
    case EEnd::Stopped:
        ASSERT_LT(e.nHashed, nSize);
        EXPECT_EQ(strCopied, e.strSha256 + " (of the part sent: " + std::to_string(e.nHashed) + " of " +
                                 std::to_string(nSize) + " bytes)");
        break;
    case EEnd::ConnectRefused:
        EXPECT_TRUE(e.strSha256.empty());
        EXPECT_EQ(strCopied, "-");
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(History, CDetailsRecordTest,
                         ::testing::Values(SDetailsRow{"Whole", EEnd::Whole},
                                           SDetailsRow{"Stopped", EEnd::Stopped},
                                           SDetailsRow{"ConnectRefused", EEnd::ConnectRefused}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// An image overwritten under the dialog's transfer (its head already sent,
// its tail not yet) goes to the MCU without its end, with its own box, status
// line and history entry; the history keeps the digest of what went out.
TEST_F(CHistoryTest, AnImageChangedDuringTheTransferGetsNoEndAndIsRecordedSo)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps writers out of a file the dialog sends "
                    "(File.AnOpenImageTellsEveryChangeOrKeepsItOut)";
#endif
    // Slow enough that the tail is still unread when the file changes.
    CPeerHost peer({"--read-rate", "16000000"});
    ASSERT_TRUE(peer.IsRunning());
    const std::size_t nSize = 32u << 20;
    const std::string strFile = m_files.MakeFile("system.hvp", nSize);
    const std::string strSha = Sha256Hex(strFile);
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(
        ServeUntil([&] { return pDlg->GetSocket() && pDlg->GetSocket()->GetProgress().nPayloadSent; }, 30s));
    const SImageChange& overwrite = ImageChanges().front();
    ASSERT_STREQ(overwrite.pszName, "OverwrittenInPlace");
    ASSERT_TRUE(MakeImageChange(overwrite, strFile));
    ASSERT_TRUE(ServeUntil([&] { return pDlg->GetSocket()->HasEnded() && !pDlg->IsRecordPending(); }, 60s));

    EXPECT_EQ(pDlg->GetSocket()->GetOutcome().eKind, ETransferOutcome::ImageChanged);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"The packet file changed while it was being sent."});
    const QString strStatus = static_cast<QLabel*>(pDlg->GetDlgItem(IDC_STATUS))->toolTip();
    EXPECT_TRUE(strStatus.contains("changed while it was being sent")) << strStatus.toStdString();
    EXPECT_FALSE(pDlg->GetDlgItem(IDC_STATUSMARK)->isHidden());
    ASSERT_TRUE(peer.WaitForLine("done "));
    EXPECT_EQ(LineField(peer.FindLine("done "), "end"), "no");
    const std::vector<SHistoryEntry> entries = Recorded();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].strOutcome, "image-changed");
    EXPECT_EQ(entries[0].nHashed, nSize);
    // Neither the start's image nor the one now: what the MCU got and dropped.
    EXPECT_NE(entries[0].strSha256, strSha);
    EXPECT_NE(entries[0].strSha256, Sha256Hex(strFile));
}

// What a crash or another program leaves in the file is skipped on reading
// and kept, and the next entry is never glued to a torn line.
TEST_F(CHistoryTest, TornAndForeignLinesAreSkippedAndKept)
{
    const QByteArray good = CRescueHistory::ToLine(Entry(1));
    const QByteArray torn = CRescueHistory::ToLine(Entry(2)).left(37);
    struct SCase
    {
        const char* pszName;
        QByteArray contents;
        std::size_t nEntries;
        std::size_t nSkipped;
    };
    const SCase cases[] = {
        {"a torn last line", good + "\n" + torn, 1, 1},
        {"only a torn line", torn, 0, 1},
        {"garbage between entries", good + "\nnot json at all\n" + good + "\n", 2, 1},
        {"an entry of a newer format", good + "\n{\"v\":2,\"time\":\"2027-01-01T00:00:00Z\"}\n", 1, 1},
        {"JSON that is not an object", good + "\n[1,2,3]\n\"text\"\n", 1, 2},
        {"a line without its time", good + "\n{\"v\":1,\"outcome\":\"rescued\"}\n", 1, 1},
        {"blank lines and CRLF line ends", "\n" + good + "\r\n\r\n" + good + "\n", 2, 0},
        {"an empty file", "", 0, 0},
    };
    const std::string strPath = m_files.Path() + "/history.jsonl";
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteFile(strPath, c.contents);
        CRescueHistory history(QString::fromStdString(strPath));
        CRescueHistory::SContents read = history.Read();
        EXPECT_TRUE(read.bReadable);
        EXPECT_EQ(read.entries.size(), c.nEntries);
        EXPECT_EQ(read.nSkipped, c.nSkipped);

        ASSERT_TRUE(history.Append(Entry(9))) << history.GetLastError().toStdString();
        read = CRescueHistory(QString::fromStdString(strPath)).Read();
        ASSERT_EQ(read.entries.size(), c.nEntries + 1);
        EXPECT_EQ(read.entries.back(), Entry(9));
        EXPECT_EQ(read.nSkipped, c.nSkipped);
        EXPECT_TRUE(ReadFile(strPath).startsWith(c.contents));
    }
}

TEST_F(CHistoryTest, TheBoundHoldsAndOrdinaryAppendsOnlyAppend)
{
    const std::string strPath = m_files.Path() + "/history.jsonl";
    constexpr std::size_t MAX = CRescueHistory::MAX_ENTRIES;
    constexpr std::size_t SLACK = CRescueHistory::TRIM_SLACK;
    QByteArray bytes;
    for (std::size_t i = 0; i < MAX + SLACK; ++i)
        bytes += CRescueHistory::ToLine(Entry(static_cast<int>(i))) + '\n';
    WriteFile(strPath, bytes);

    // Over the bound but within its slack: read as the newest MAX, and the
    // next append is one more line, nothing rewritten.
    CRescueHistory history(QString::fromStdString(strPath));
    std::vector<SHistoryEntry> entries = history.Read().entries;
    ASSERT_EQ(entries.size(), MAX);
    EXPECT_EQ(entries.front(), Entry(static_cast<int>(SLACK)));
    EXPECT_EQ(entries.back(), Entry(static_cast<int>(MAX + SLACK - 1)));

    // One past the slack: the oldest go, down to the bound.
    ASSERT_TRUE(history.Append(Entry(-1)));
    EXPECT_EQ(ReadFile(strPath).count('\n'), static_cast<qsizetype>(MAX));
    entries = CRescueHistory(QString::fromStdString(strPath)).Read().entries;
    ASSERT_EQ(entries.size(), MAX);
    EXPECT_EQ(entries.front(), Entry(static_cast<int>(SLACK + 1)));
    EXPECT_EQ(entries.back(), Entry(-1));

    // From there, appends add a line each until the slack is used up again.
    const QByteArray before = ReadFile(strPath);
    ASSERT_TRUE(history.Append(Entry(-2)));
    const QByteArray after = ReadFile(strPath);
    EXPECT_TRUE(after.startsWith(before));
    EXPECT_EQ(after.mid(before.size()), CRescueHistory::ToLine(Entry(-2)) + '\n');
}

struct SCsvRow
{
    const char* pszName;
    bool bSemicolon; // the spreadsheets' filter chosen in the save dialog
};

void PrintTo(const SCsvRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CHistoryExportTest : public CHistoryTest, public ::testing::WithParamInterface<SCsvRow>
{
};

TEST_P(CHistoryExportTest, ExportWritesCsvThatPythonsCsvModuleReads)
{
    const SCsvRow& style = GetParam();
    const QString strPython = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (strPython.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // Names and texts that CSV must quote: commas, semicolons, quotes, line
    // breaks, text beyond ASCII; and names a spreadsheet would take for a
    // formula.
    std::vector<SHistoryEntry> written = {
        Entry(1, "/srv/packets/zentro,4100 \"final\".hvp", 900),
        Entry(2, "/home/tech/Zentrö ✓/line\nbreak;two.hvp", 1536 * 1024),
        Entry(3, "plain.hvp", 0),
        Entry(4, "=HYPERLINK(\"http://x\",\"y\").hvp", 10),
        Entry(5, "+1.hvp", 10),
        Entry(6, "-2.hvp", 10),
        Entry(7, "@SUM(A1).hvp", 10),
        Entry(8, "\tlead.hvp", 10),
    };
    written[3].strText = "=1+1";
    written[4].strAddress = "+10.0.0.1";
    {
        CRescueHistory history(QString::fromStdString(HistoryFile()));
        for (const SHistoryEntry& e : written)
            ASSERT_TRUE(history.Append(e)) << history.GetLastError().toStdString();
    }
    // A home of the test's own, with its documents folder, where the save
    // dialog must start.
    CTempDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.Path()));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home.Path()) + "/Documents"));
    struct SRestore
    {
        QByteArray home;
        ~SRestore() { qputenv("HOME", home); }
    } restore{oldHome};
    auto pDlg = OpenDialog();
    CRescueHistoryDlg* pHistory = OpenHistory(*pDlg);
    ASSERT_NE(pHistory, nullptr);
    const std::string strCsv = m_files.Path() + "/exported.csv";
    QString strStartedIn;
    WhenShown([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
              [&](QWidget* pWidget) {
                  auto* pFileDlg = static_cast<QFileDialog*>(pWidget);
                  strStartedIn = pFileDlg->directory().absolutePath();
                  const QStringList filters = pFileDlg->nameFilters();
                  ChooseInFileDialog(pFileDlg, QString::fromStdString(strCsv), true,
                                     filters.value(style.bSemicolon ? 1 : 0));
              });
    QTest::mouseClick(pHistory->GetExportButton(), Qt::LeftButton);
    EXPECT_TRUE(pHistory->GetStatus()->text().contains("8 entries exported"))
        << pHistory->GetStatus()->text().toStdString();
#ifndef _WIN32
    EXPECT_EQ(strStartedIn.toStdString(), home.Path() + "/Documents");
#endif
    EXPECT_TRUE(ReadFile(strCsv).startsWith("\xEF\xBB\xBF")) << "a byte-order mark";

    QProcess python;
    python.start(strPython,
                 {"-c",
                  "import csv, json, sys\n"
                  "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                  "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2], strict=True))))\n",
                  QString::fromStdString(strCsv), style.bSemicolon ? ";" : ","});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(rows.size(), 9);
    const QJsonArray header = rows[0].toArray();
    EXPECT_EQ(header[0].toString(), "time");
    EXPECT_EQ(header[3].toString(), "file");
    EXPECT_EQ(header[6].toString(), "sha256_of");
    const auto asText = [](const std::string& str) {
        return !str.empty() && QString("=+-@\t\r").contains(QChar(str[0])) ? "'" + str : str;
    };
    // Newest first, every field as it went in, a formula's start behind an
    // apostrophe; numbers as the format's style writes them.
    for (int i = 0; i < 8; ++i) {
        const SHistoryEntry& e = written[static_cast<std::size_t>(7 - i)];
        const QJsonArray row = rows[i + 1].toArray();
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(QDateTime::fromString(row[0].toString(), Qt::ISODateWithMs), e.tWhen);
        EXPECT_EQ(row[2].toString().toStdString(), asText(e.strAddress));
        EXPECT_EQ(row[3].toString().toStdString(), asText(e.strFile));
        EXPECT_EQ(row[4].toString().toULongLong(), e.nSize);
        EXPECT_EQ(row[5].toString().toStdString(), e.strSha256);
        EXPECT_EQ(row[6].toString(), "file");
        EXPECT_EQ(row[8].toString().toStdString(), e.strOutcome);
        EXPECT_EQ(row[10].toString().toStdString(), asText(e.strText));
        EXPECT_EQ(row[12].toString(), style.bSemicolon ? "1,500" : "1.500");
        EXPECT_EQ(row[13].toString(), "123456");
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, CHistoryExportTest,
                         ::testing::Values(SCsvRow{"CommasAndPoints", false},
                                           SCsvRow{"SemicolonsAndCommas", true}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// The rescue runs and ends exactly as without a history: the same boxes, the
// same outcome; the status line says once that the history missed it.
TEST_F(CHistoryTest, AHistoryThatCannotBeWrittenLeavesTheRescueUntouched)
{
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    // A folder that cannot be made, whoever runs the test: a file has its name.
    const std::string strBlocker = m_files.MakeFile("not-a-folder", 1);
    m_appSettings.SetHistoryPath(QString::fromStdString(strBlocker + "/history.jsonl"));
    const std::string strFile = m_files.MakeFile("zm.hvp", 70000);
    auto pDlg = OpenDialog(peer.GetPort());
    const auto* pStatus = static_cast<QLabel*>(pDlg->GetDlgItem(IDC_STATUS));
    for (const bool bFirst : {true, false}) {
        SCOPED_TRACE(bFirst ? "first rescue" : "second rescue");
        m_boxes.Clear();
        ASSERT_TRUE(Rescue(*pDlg, strFile));
        EXPECT_EQ(pDlg->GetLastOutcome().eKind, ETransferOutcome::Rescued);
        EXPECT_EQ(m_boxes.Texts(),
                  std::vector<std::string>{"System is rescued successfully. Reboot system now?"});
        ASSERT_TRUE(peer.WaitForLine("done "));
        EXPECT_EQ(pStatus->toolTip().contains("rescue history could not be written"), bFirst)
            << pStatus->toolTip().toStdString();
    }
}

TEST_F(CHistoryTest, RecordingCanBeSwitchedOffAndTheHistoryCleared)
{
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = m_files.MakeFile("zm.hvp", 5000);
    auto pDlg = OpenDialog(peer.GetPort());
    ASSERT_TRUE(Rescue(*pDlg, strFile));
    CRescueHistoryDlg* pHistory = OpenHistory(*pDlg);
    ASSERT_NE(pHistory, nullptr);
    ASSERT_EQ(pHistory->GetTable()->rowCount(), 1);

    // Off: the setting says so across restarts, and a rescue adds nothing.
    ASSERT_TRUE(pHistory->GetRecordingBox()->isChecked());
    const auto toggle = [&] {
        pHistory->GetRecordingBox()->setFocus();
        QTest::keyClick(pHistory->GetRecordingBox(), Qt::Key_Space);
    };
    toggle();
    EXPECT_FALSE(pHistory->GetRecordingBox()->isChecked());
    EXPECT_EQ(m_app.GetProfileInt("options", "history", 1), 0u);
    EXPECT_TRUE(pHistory->GetStatus()->text().contains("Recording is off"));
    ASSERT_TRUE(Rescue(*pDlg, strFile));
    EXPECT_EQ(Recorded().size(), 1u);
    EXPECT_EQ(pHistory->GetTable()->rowCount(), 1);
    // The two settings of the dialog keep their own places.
    EXPECT_EQ(StoredAddress(), 0x7F000001u);
    EXPECT_EQ(StoredFileName(), strFile);

    // On again: recorded, and the open window shows it at once.
    toggle();
    ASSERT_TRUE(Rescue(*pDlg, strFile));
    EXPECT_EQ(Recorded().size(), 2u);
    EXPECT_EQ(pHistory->GetTable()->rowCount(), 2);

    // Clear asks first; No keeps everything, Yes removes it.
    for (const int nAnswer : {IDNO, IDYES}) {
        m_boxes.Clear();
        m_boxes.Script({nAnswer});
        QTest::mouseClick(pHistory->GetClearButton(), Qt::LeftButton);
        ASSERT_EQ(m_boxes.Texts().size(), 1u);
        EXPECT_NE(m_boxes.Texts()[0].find("Clear the rescue history? Its 2 entries will be deleted"),
                  std::string::npos);
        EXPECT_EQ(Recorded().size(), nAnswer == IDYES ? 0u : 2u);
        EXPECT_EQ(pHistory->GetTable()->rowCount(), nAnswer == IDYES ? 0 : 2);
    }
    EXPECT_FALSE(pHistory->GetClearButton()->isEnabled());
}

TEST_F(CHistoryTest, RowsSortByTheirValuesAndCopyAsText)
{
    {
        CRescueHistory history(QString::fromStdString(HistoryFile()));
        // Sizes whose texts sort otherwise than their numbers.
        ASSERT_TRUE(history.Append(Entry(1, "a.hvp", 900)));
        ASSERT_TRUE(history.Append(Entry(2, "b.hvp", 3ull << 30)));
        ASSERT_TRUE(history.Append(Entry(3, "c.hvp", 12 * 1024)));
    }
    auto pDlg = OpenDialog();
    CRescueHistoryDlg* pHistory = OpenHistory(*pDlg);
    ASSERT_NE(pHistory, nullptr);
    QTableWidget* pTable = pHistory->GetTable();
    ASSERT_EQ(pTable->rowCount(), 3);
    const auto files = [&] {
        std::string str;
        for (int i = 0; i < pTable->rowCount(); ++i)
            str += Cell(*pHistory, i, CRescueHistoryDlg::COLUMN_FILE).left(1).toStdString();
        return str;
    };
    EXPECT_EQ(files(), "cba"); // newest first
    const QHeaderView* pHeader = pTable->horizontalHeader();
    const int nSizeX = pHeader->sectionViewportPosition(CRescueHistoryDlg::COLUMN_SIZE) + 4;
    // Each click on the header turns the order round; by number, not by text.
    for (int nClick = 0; nClick < 2; ++nClick) {
        QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, {}, QPoint(nSizeX, pHeader->height() / 2));
        ASSERT_EQ(pHeader->sortIndicatorSection(), CRescueHistoryDlg::COLUMN_SIZE);
        EXPECT_EQ(files(), pHeader->sortIndicatorOrder() == Qt::AscendingOrder ? "acb" : "bca");
    }

    // A row chosen and copied: the columns' names, then its cells, tab by tab.
    pTable->selectRow(1);
    // Ctrl+C is the table's own shortcut: it needs the focus, which a window
    // takes only once it is active.
    pHistory->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pHistory));
    pTable->setFocus();
    ASSERT_TRUE(ServeUntil([&] { return pTable->hasFocus(); }));
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(pTable, QKeySequence::Copy);
    const QStringList lines = QGuiApplication::clipboard()->text().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QStringList names = lines[0].split('\t');
    ASSERT_EQ(names.size(), CRescueHistoryDlg::COLUMN_COUNT);
    EXPECT_EQ(names[CRescueHistoryDlg::COLUMN_FILE], "Packet file");
    const QStringList cells = lines[1].split('\t');
    ASSERT_EQ(cells.size(), CRescueHistoryDlg::COLUMN_COUNT);
    EXPECT_EQ(cells[CRescueHistoryDlg::COLUMN_FILE], "c.hvp");
    EXPECT_EQ(cells[CRescueHistoryDlg::COLUMN_ADDRESS], "10.0.0.4");
    EXPECT_EQ(cells[CRescueHistoryDlg::COLUMN_SHA256].toStdString(), std::string(64, 'a'));
}

// The footer counts attempts and rescues apart and says the table's sort as
// it changes; addresses sort by their value.
TEST_F(CHistoryTest, TheFooterSaysTheCountsAndTheSortAndAddressesSortByValue)
{
    {
        CRescueHistory history(QString::fromStdString(HistoryFile()));
        const std::pair<const char*, const char*> rows[] = {{"127.0.0.5", "rescued"},
                                                            {"127.0.0.12", "connect-failed"},
                                                            {"127.0.0.40", "rescued"},
                                                            {"127.0.0.100", "invalid-file"}};
        int n = 1;
        for (const auto& [pszAddress, pszOutcome] : rows) {
            SHistoryEntry e = Entry(n++);
            e.strAddress = pszAddress;
            e.strOutcome = pszOutcome;
            ASSERT_TRUE(history.Append(e));
        }
    }
    auto pDlg = OpenDialog();
    CRescueHistoryDlg* pHistory = OpenHistory(*pDlg);
    ASSERT_NE(pHistory, nullptr);
    QTableWidget* pTable = pHistory->GetTable();
    const auto addresses = [&] {
        QStringList list;
        for (int i = 0; i < pTable->rowCount(); ++i)
            list << Cell(*pHistory, i, CRescueHistoryDlg::COLUMN_ADDRESS).section('.', 3);
        return list.join(' ').toStdString();
    };
    const auto footer = [&] { return pHistory->GetStatus()->text().toStdString(); };
    EXPECT_NE(footer().find("4 attempts (2 rescued), newest first."), std::string::npos) << footer();

    struct
    {
        int nColumn;
        Qt::SortOrder eOrder;
        const char* pszAddresses;
        const char* pszSaid;
    } const sorts[] = {
        {CRescueHistoryDlg::COLUMN_ADDRESS, Qt::AscendingOrder, "5 12 40 100",
         "sorted by Address, ascending."},
        {CRescueHistoryDlg::COLUMN_ADDRESS, Qt::DescendingOrder, "100 40 12 5",
         "sorted by Address, descending."},
        {CRescueHistoryDlg::COLUMN_TIME, Qt::AscendingOrder, "5 12 40 100", "oldest first."},
        {CRescueHistoryDlg::COLUMN_TIME, Qt::DescendingOrder, "100 40 12 5", "newest first."},
    };
    for (const auto& sort : sorts) {
        // As a click on the header does it.
        pTable->horizontalHeader()->setSortIndicator(sort.nColumn, sort.eOrder);
        EXPECT_EQ(addresses(), sort.pszAddresses) << sort.pszSaid;
        EXPECT_NE(footer().find(std::string("4 attempts (2 rescued), ") + sort.pszSaid), std::string::npos)
            << footer();
    }
}

// Clear deletes the entries and keeps, as the footer promises, the lines
// this program cannot read; its question counts what it deletes and says
// what it keeps.
TEST_F(CHistoryTest, ClearKeepsTheLinesItCannotReadAndCountsWhatItDeletes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(HistoryFile())).absolutePath()));
    const QByteArray foreign = "{\"v\":2,\"time\":\"2030-01-01T00:00:00Z\",\"outcome\":\"new\"}\n"
                               "not json at all\n";
    WriteFile(HistoryFile(), CRescueHistory::ToLine(Entry(1)) + '\n' +
                                 foreign.left(foreign.indexOf('\n') + 1) + CRescueHistory::ToLine(Entry(2)) +
                                 '\n' + foreign.mid(foreign.indexOf('\n') + 1));
    auto pDlg = OpenDialog();
    CRescueHistoryDlg* pHistory = OpenHistory(*pDlg);
    ASSERT_NE(pHistory, nullptr);
    EXPECT_NE(pHistory->GetStatus()->text().indexOf("2 lines of the file are not entries"), -1);
    m_boxes.Script({IDYES});
    QTest::mouseClick(pHistory->GetClearButton(), Qt::LeftButton);
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_NE(m_boxes.Texts()[0].find("Its 2 entries will be deleted"), std::string::npos)
        << m_boxes.Texts()[0];
    EXPECT_NE(m_boxes.Texts()[0].find("The 2 lines of the file that this program cannot read are kept."),
              std::string::npos)
        << m_boxes.Texts()[0];
    EXPECT_EQ(ReadFile(HistoryFile()), foreign);
    EXPECT_EQ(pHistory->GetTable()->rowCount(), 0);
    EXPECT_FALSE(pHistory->GetClearButton()->isEnabled()) << "nothing left that Clear deletes";
}

// Numbers of a line are read with bounds: a crafted line is skipped, never
// converted without a defined result.
TEST(CHistoryLineTest, NumbersOutOfRangeSkipTheLine)
{
    const QByteArray good = CRescueHistory::ToLine(Entry(1));
    struct
    {
        const char* pszField;
        const char* pszValue;
        bool bRead;
    } const rows[] = {
        {"size", "1e308", false},
        {"size", "-1", false},
        {"size", "9007199254740992", true},
        {"size", "18446744073709551616", false},
        {"size", "1.5", false},
        {"size", "\"12\"", false},
        {"hashed", "1e308", false},
        {"hashed", "-5", false},
        {"code", "1e10", false},
        {"code", "-2147483648", true},
        {"code", "2.5", false},
        {"seconds", "1e308", false},
        {"seconds", "-3.5", true},
        {"rate", "1e308", false},
        {"rate", "-1", false},
        {"rate", "1234.5", true},
    };
    for (const auto& row : rows) {
        QJsonObject obj = QJsonDocument::fromJson(good).object();
        obj.remove(row.pszField);
        QByteArray line = QJsonDocument(obj).toJson(QJsonDocument::Compact);
        line.chop(1);
        line += ",\"" + QByteArray(row.pszField) + "\":" + row.pszValue + "}";
        EXPECT_EQ(CRescueHistory::FromLine(line).has_value(), row.bRead) << line.toStdString();
    }
}

// The other writer of the rows below: appends entries as a second dialog
// would. Runs only when a row starts this program for it.
TEST(CHistoryWriterChild, DISABLED_AppendsAsAnotherDialog)
{
    const QStringList writer = QString::fromUtf8(qgetenv("RESCUE_TEST_HISTORY_WRITER")).split('|');
    ASSERT_EQ(writer.size(), 5);
    CRescueHistory history(writer[0], writer[3].toULongLong(), writer[4].toULongLong());
    for (int i = 0; i < writer[1].toInt(); ++i) {
        SHistoryEntry e = Entry(i);
        e.strFile = (writer[2] + "-" + QString::number(i)).toStdString();
        ASSERT_TRUE(history.Append(e)) << history.GetLastError().toStdString();
    }
}

struct SWritersRow
{
    const char* pszName;
    int nEach; // entries each writer appends
    std::size_t nMax, nSlack;
};

void PrintTo(const SWritersRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CHistoryWritersTest : public ::testing::TestWithParam<SWritersRow>
{
};

// Two dialogs' writers at once, appending and (with small limits) trimming:
// the file is whole lines, none blank, and what is left of each writer is
// its newest entries, none missing in between.
TEST_P(CHistoryWritersTest, TwoWritersAtOnceLoseNothing)
{
    const SWritersRow& row = GetParam();
    CTempDir folder;
    const QString strPath = QString::fromStdString(folder.Path()) + "/history.jsonl";
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const char* pszTag : {"A", "B"}) {
        auto pWriter = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RESCUE_TEST_HISTORY_WRITER",
                   QStringList{strPath, QString::number(row.nEach), pszTag, QString::number(row.nMax),
                               QString::number(row.nSlack)}
                       .join('|'));
        pWriter->setProcessEnvironment(env);
        pWriter->setProcessChannelMode(QProcess::MergedChannels);
        pWriter->start(QCoreApplication::applicationFilePath(),
                       {"--gtest_filter=CHistoryWriterChild.DISABLED_AppendsAsAnotherDialog",
                        "--gtest_also_run_disabled_tests"});
        writers.push_back(std::move(pWriter));
    }
    for (auto& pWriter : writers) {
        ASSERT_TRUE(pWriter->waitForFinished(120000));
        EXPECT_EQ(pWriter->exitCode(), 0) << pWriter->readAll().toStdString();
    }
    const QByteArray bytes = ReadFile(strPath.toStdString());
    EXPECT_FALSE(bytes.contains("\n\n")) << "no blank lines";
    const CRescueHistory::SContents read = CRescueHistory(strPath, row.nMax, row.nSlack).Read();
    EXPECT_EQ(read.nSkipped, 0u);
    const std::size_t nTotal = 2 * static_cast<std::size_t>(row.nEach);
    const std::size_t nLines = static_cast<std::size_t>(bytes.count('\n'));
    if (nTotal <= row.nMax + row.nSlack)
        EXPECT_EQ(nLines, nTotal);
    else
        EXPECT_TRUE(nLines >= row.nMax && nLines <= row.nMax + row.nSlack) << nLines;
    int nNewestSeen = 0;
    for (const char* pszTag : {"A", "B"}) {
        std::vector<int> seen;
        for (const QByteArray& line : bytes.split('\n'))
            if (const auto e = CRescueHistory::FromLine(line);
                e && e->strFile.starts_with(std::string(pszTag) + "-"))
                seen.push_back(std::stoi(e->strFile.substr(2)));
        // With trimming, one writer's entries may all have aged out, never
        // some from the middle of them.
        if (nTotal <= row.nMax + row.nSlack)
            ASSERT_EQ(seen.size(), static_cast<std::size_t>(row.nEach)) << pszTag;
        nNewestSeen += !seen.empty() && seen.back() == row.nEach - 1;
        for (std::size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], row.nEach - static_cast<int>(seen.size()) + static_cast<int>(i))
                << pszTag << " entry " << i;
    }
    EXPECT_GE(nNewestSeen, 1) << "the last entry written is in the file";
}

INSTANTIATE_TEST_SUITE_P(Writers, CHistoryWritersTest,
                         ::testing::Values(SWritersRow{"Appending", 300, 10000, 500},
                                           SWritersRow{"AppendingAndTrimming", 300, 200, 30}),
                         [](const auto& info) { return std::string(info.param.pszName); });
} // namespace
