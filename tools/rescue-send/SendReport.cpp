#include "SendReport.h"

#include <algorithm>
#include <cstdio>

#include <QJsonDocument>
#include <QString>

#include "kit/ErrorText.h"
#include "kit/StdStreams.h"
#include "kit/Translation.h"
#include "transfer/Units.h"

namespace {
constexpr int REDRAW_MS = 100;

// The program's text is UTF-8 on every system (paths, the system's error
// texts). JSON wants it valid: a byte that is not (a Linux path from an odd
// file system) becomes U+FFFD rather than invalid output.
QString JsonText(const std::string& strText)
{
    return QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size()));
}

// What the MCU took, and both counts it is told from: "acked" is null where
// the system cannot tell, and "bytes" is then what was handed over.
void AddCounts(QJsonObject& fields, std::uint64_t nBytes, std::uint64_t nHanded,
               std::optional<std::uint64_t> nAcked)
{
    fields.insert("bytes", static_cast<qint64>(nBytes));
    fields.insert("handed", static_cast<qint64>(nHanded));
    fields.insert("acked", nAcked ? QJsonValue(static_cast<qint64>(*nAcked)) : QJsonValue(QJsonValue::Null));
}

void AddCounts(QJsonObject& fields, const STransferProgress& progress)
{
    AddCounts(fields, progress.Taken(), progress.nPayloadSent, progress.nPayloadAcked);
}
} // namespace

CSendReport::CSendReport(const SSendOptions& options, CJsonRecord& record, bool bTerminal, int nColumns,
                         int nRows, std::uint64_t nFileSize)
    : m_options(options), m_bPlainProgress(!bTerminal && !options.bQuiet),
      m_board(options.addresses, bTerminal && !options.bQuiet, nColumns, nRows, nFileSize),
      m_notes(options.addresses.size()), m_record(record), m_tRunStarted(std::chrono::steady_clock::now())
{
    m_redraw.setSingleShot(true);
    m_redraw.setInterval(REDRAW_MS);
    QObject::connect(&m_redraw, &QTimer::timeout, [this] { DrawBoard(); });
    if (m_board.IsOn())
        DrawBoard();
}

void CSendReport::Json(std::size_t nRow, const char* pszEvent, QJsonObject fields)
{
    if (!m_record.IsOn())
        return;
    fields.insert("address", JsonText(m_board.Row(nRow).strAddress));
    fields.insert("attempt", static_cast<int>(m_notes[nRow].nAttempt));
    WriteEvent(pszEvent, std::move(fields));
}

void CSendReport::WriteEvent(const char* pszEvent, QJsonObject fields)
{
    m_record.Write(pszEvent, std::move(fields));
}

void CSendReport::RunStart(const std::string& strFile, std::uint64_t nSize, const std::string& strSha256,
                           const std::string& strExpectedSha256, const std::string& strExpectedFrom)
{
    QJsonObject fields{{"file", JsonText(strFile)},
                       {"size", static_cast<qint64>(nSize)},
                       {"sha256", strSha256.empty() ? QJsonValue(QJsonValue::Null)
                                                    : QJsonValue(QString::fromLatin1(strSha256.c_str()))}};
    if (!strExpectedFrom.empty()) {
        fields.insert("expected_sha256", QString::fromLatin1(strExpectedSha256.c_str()));
        fields.insert("expected_from", JsonText(strExpectedFrom));
    }
    WriteEvent("start", std::move(fields));
}

void CSendReport::Carried(const std::string& strAddress, const std::string& strRun)
{
    ++m_nCarried;
    WriteEvent("carried", {{"address", JsonText(strAddress)}, {"from", JsonText(strRun)}});
}

void CSendReport::Started(std::size_t nRow, unsigned nAttempt)
{
    m_board.Row(nRow).stage = EBoardStage::Running;
    m_notes[nRow].nAttempt = nAttempt;
    m_board.Row(nRow).bRetrying = false;
    Touch();
}

void CSendReport::Phase(std::size_t nRow, ETransferPhase ePhase, const STransferProgress& progress)
{
    SBoardRow& row = m_board.Row(nRow);
    // An ended transfer is reported with its outcome (Finished).
    if (ePhase == ETransferPhase::Ended)
        return;
    const ETransferPhase eWas = row.ePhase;
    row.ePhase = ePhase;
    QJsonObject counts;
    AddCounts(counts, progress);
    switch (ePhase) {
    case ETransferPhase::AwaitingGrant:
        Json(nRow, "connected", {{"port", static_cast<int>(m_options.nPort)}});
        break;
    case ETransferPhase::Sending:
        row.started = SendClockNow();
        Json(nRow, "granted", {{"channel", static_cast<int>(progress.nChannel)}});
        break;
    case ETransferPhase::Delivering:
        Json(nRow, "sent", counts);
        break;
    case ETransferPhase::AwaitingVerdict:
        // Where the system cannot tell what the MCU holds, the end handed
        // over is all that is known: both come at once, "acked" null.
        if (eWas != ETransferPhase::Delivering)
            Json(nRow, "sent", counts);
        Json(nRow, "delivered", counts);
        break;
    default:
        break;
    }
    Touch();
}

void CSendReport::Progress(std::size_t nRow, const STransferProgress& progress)
{
    SBoardRow& row = m_board.Row(nRow);
    SRowNotes& notes = m_notes[nRow];
    row.nPercent = progress.Percent();
    row.nBytes = progress.Taken();
    row.nSize = progress.nFileSize;
    if (row.nBytes > 0)
        m_board.FirstByte(SendClockNow());
    if (static_cast<int>(row.nPercent) != notes.nJsonPercent) {
        notes.nJsonPercent = static_cast<int>(row.nPercent);
        QJsonObject fields{{"percent", static_cast<int>(row.nPercent)},
                           {"size", static_cast<qint64>(row.nSize)}};
        AddCounts(fields, progress);
        Json(nRow, "progress", fields);
    }
    const int nDecade = static_cast<int>(row.nPercent / 10);
    // Every tenth passed has its line, also when the MCU's count leaps past
    // several at once: a passed mark with its share of the file.
    while (m_bPlainProgress && nDecade > notes.nPrintedDecade) {
        ++notes.nPrintedDecade;
        const std::uint64_t nAtMark = notes.nPrintedDecade == nDecade
                                          ? row.nBytes
                                          : row.nSize * static_cast<unsigned>(notes.nPrintedDecade) / 10;
        KitPrintStd(EStdStream::Err, "%s: %d%% (%s)\n", row.strAddress.c_str(), notes.nPrintedDecade * 10,
                    FormatSizeOf(nAtMark, row.nSize, EUnitStyle::Column).c_str());
    }
    Touch();
}

void CSendReport::Result(std::size_t nRow, int nStatus, const std::string& strText)
{
    Json(nRow, "result", {{"status", nStatus}, {"message", JsonText(strText)}});
}

void CSendReport::Rebooted(std::size_t nRow)
{
    Json(nRow, "rebooted");
}

void CSendReport::Finished(std::size_t nRow, const SSendOutcome& outcome)
{
    SBoardRow& row = m_board.Row(nRow);
    row.stage = EBoardStage::Ended;
    // The board and the summary say it in the operator's language; JSON keeps the English.
    row.strEnd = outcome.strHuman;
    row.bRescued = outcome.nExit == EXIT_RESCUED;
    m_notes[nRow].nAttempt = outcome.nAttempt;
    if (outcome.nExit != EXIT_RESCUED)
        Json(nRow, "error", {{"code", outcome.nExit}, {"message", JsonText(outcome.strText)}});
    QJsonObject fields{{"reason", SendReasonName(outcome.eReason)},
                       {"exit", outcome.nExit},
                       {"message", JsonText(outcome.strText)},
                       {"duration_ms", static_cast<qint64>(outcome.duration.count())},
                       {"rebooted", outcome.bRebooted}};
    AddCounts(fields, outcome.nBytes, outcome.nHanded, outcome.nAcked);
    Json(nRow, "end", fields);
    // A failure scrolls above the board as it happens, so that none is lost
    // among the running lines; an interrupt's are left to the summary.
    if (m_board.IsOn() && !row.bRescued && outcome.eReason != ESendReason::Interrupted &&
        outcome.eReason != ESendReason::NotStarted && m_board.Size() > 1) {
        m_board.Clear();
        KitPrintStd(EStdStream::Err, "%s: %s\n", row.strAddress.c_str(), outcome.strHuman.c_str());
        DrawBoard();
    }
    Touch();
}

void CSendReport::Retrying(std::size_t nRow, const SSendOutcome& outcome, std::chrono::milliseconds delay)
{
    SBoardRow& row = m_board.Row(nRow);
    SRowNotes& notes = m_notes[nRow];
    Json(nRow, "retry",
         {{"reason", SendReasonName(outcome.eReason)},
          {"exit", outcome.nExit},
          {"message", JsonText(outcome.strText)},
          {"delay_ms", static_cast<qint64>(delay.count())}});
    row.bRetrying = true;
    row.ePhase = ETransferPhase::Connecting;
    row.nBytes = 0;
    row.nPercent = 0;
    notes.nJsonPercent = -1;
    notes.nPrintedDecade = 0;
    // The board shortens this to what comes before " (".
    row.strEnd = KitSay(KitTranslate("RescueSend", "retrying in %1 (%2)"),
                        {FormatSeconds(delay), KitAsClause(outcome.strHuman)});
    if (m_bPlainProgress)
        KitPrintStd(
            EStdStream::Err, "%s: %s\n", row.strAddress.c_str(),
            KitSay(KitTranslate("RescueSend", "%1; retrying in %2"), {outcome.strHuman, FormatSeconds(delay)})
                .c_str());
    Touch();
}

bool CSendReport::AskFleetReboot()
{
    const QString strQuestion =
        QString::fromStdString(KitTranslate("RescueSend", "reboot each of the %1 MCUs once it is rescued?"))
            .arg(m_board.Size());
    // Asked before the first connection: no timeout runs yet.
    return Ask("rescue-send: " + strQuestion.toStdString(), false);
}

bool CSendReport::AskYesNo(std::size_t nRow, const std::string& strQuestion)
{
    return Ask(m_board.Row(nRow).strAddress + ": " + strQuestion, true);
}

bool CSendReport::Ask(const std::string& strQuestion, bool bPauseClock)
{
    m_board.Clear();
    const bool bYes = AskOnTerminal(strQuestion, bPauseClock);
    if (m_board.IsOn())
        DrawBoard();
    return bYes;
}

void CSendReport::Touch()
{
    if (m_board.IsOn() && !m_redraw.isActive())
        m_redraw.start();
}

void CSendReport::Resized(int nColumns, int nRows)
{
    m_board.Resized(nColumns, nRows, SendClockNow());
    if (m_board.IsOn() && m_board.IsSending())
        m_redraw.start();
}

void CSendReport::DrawBoard()
{
    if (!m_board.IsOn())
        return;
    m_board.Draw(SendClockNow());
    // Keep the rate and ETA moving while bytes flow but no percent changes.
    if (m_board.IsSending())
        m_redraw.start();
}

void CSendReport::Stopping(const char* pszWhy)
{
    m_board.Stopping(pszWhy);
    Touch();
}

void CSendReport::SummaryLines(const std::vector<SSendOutcome>& outcomes)
{
    m_redraw.stop();
    if (m_board.IsOn())
        DrawBoard();
    // With --json standard output carries only the events.
    std::string strLines;
    for (std::size_t i = 0; i < outcomes.size() && i < m_board.Size(); ++i)
        strLines += m_board.Row(i).strAddress + ": " + outcomes[i].strHuman + "\n";
    if (m_options.bJson) {
        KitWriteStd(EStdStream::Err, strLines);
        std::fflush(stderr);
    } else {
        WriteStdout(strLines);
    }
}

void CSendReport::SummaryTotals(const std::vector<SSendOutcome>& outcomes, int nExit,
                                const std::string& strNote, const std::string& strWhy)
{
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_tRunStarted);
    QJsonObject reasons;
    std::string strCounts;
    std::size_t nRescued = 0;
    for (const SSendReasonRow& reason : SendReasonTable()) {
        const auto nCount = std::count_if(outcomes.begin(), outcomes.end(),
                                          [&](const SSendOutcome& o) { return o.eReason == reason.eReason; });
        if (nCount == 0)
            continue;
        if (reason.eReason == ESendReason::Rescued)
            nRescued = static_cast<std::size_t>(nCount);
        reasons.insert(QString::fromLatin1(reason.pszName), static_cast<qint64>(nCount));
        strCounts +=
            std::string(strCounts.empty() ? "" : ", ") + std::to_string(nCount) + " " + reason.pszName;
    }
    QJsonObject summary{{"addresses", static_cast<qint64>(outcomes.size())},
                        {"rescued", static_cast<qint64>(nRescued)},
                        {"failed", static_cast<qint64>(outcomes.size() - nRescued)},
                        {"reasons", reasons},
                        {"carried", static_cast<qint64>(m_nCarried)},
                        {"exit", nExit},
                        {"duration_ms", static_cast<qint64>(duration.count())}};
    if (!strWhy.empty())
        summary.insert("message", JsonText(strWhy));
    WriteEvent("summary", std::move(summary));
    // Partial and total failure share a status; the counts tell them apart,
    // on a terminal or in a log.
    if (!m_options.bQuiet) {
        // The counts keep the reasons' stable names, as the JSON has them.
        const QString strTotals =
            outcomes.size() == 1
                ? QString::fromStdString(KitTranslate("RescueSend", "1 address in %1: %2; exit status %3"))
                      .arg(QString::fromStdString(FormatSeconds(duration)), QString::fromStdString(strCounts))
                      .arg(nExit)
                : QString::fromStdString(KitTranslate("RescueSend", "%1 addresses in %2: %3; exit status %4"))
                      .arg(outcomes.size())
                      .arg(QString::fromStdString(FormatSeconds(duration)), QString::fromStdString(strCounts))
                      .arg(nExit);
        KitPrintStd(EStdStream::Err, "rescue-send: %s%s%s\n", strTotals.toUtf8().constData(),
                    strNote.empty() ? "" : "; ", strNote.c_str());
    }
    std::fflush(stderr);
}
