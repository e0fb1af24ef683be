#include "SendReport.h"

#include "FleetBoard.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include <QJsonDocument>
#include <QString>

#include "kit/StdStreams.h"
#include "kit/Translation.h"

namespace {
std::chrono::steady_clock::duration g_paused{};

constexpr int REDRAW_MS = 100;

// The program's text is UTF-8 on every system (paths, the system's error
// texts). JSON wants it valid: a byte that is not (a Linux path from an odd
// file system) becomes U+FFFD rather than invalid output.
QString JsonText(const std::string& strText)
{
    return QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size()));
}

// English's yes always, and the language's own where it has one.
bool IsYes(const std::string& strAnswer)
{
    const QString strYes = QString::fromStdString(strAnswer).toLower();
    return strYes == "y" || strYes == "yes" ||
           strYes == QString::fromStdString(KitTranslate("RescueSend", "y", "the short yes of [y/N]")) ||
           strYes == QString::fromStdString(KitTranslate("RescueSend", "yes"));
}

// "0.4 s", "12.3 s", "1:04:05" for a long run.
std::string FormatSeconds(std::chrono::milliseconds duration)
{
    if (duration < std::chrono::minutes(1)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(duration.count()) / 1000.0);
        return buf;
    }
    return FormatDuration(static_cast<std::uint64_t>(duration.count() / 1000));
}
} // namespace

std::chrono::steady_clock::time_point SendClockNow()
{
    return std::chrono::steady_clock::now() - g_paused;
}

CSendReport::CSendReport(const SSendOptions& options, bool bTerminal, int nColumns, int nRows,
                         std::uint64_t nFileSize)
    : m_options(options), m_bBoard(bTerminal && !options.bQuiet),
      m_bPlainProgress(!bTerminal && !options.bQuiet),
      m_nColumns(nColumns > 0 ? static_cast<std::size_t>(nColumns) : 80),
      m_nRows(nRows > 0 ? static_cast<std::size_t>(nRows) : 0), m_nFileSize(nFileSize),
      m_record(options.bJson, options.strJsonFile), m_tRunStarted(std::chrono::steady_clock::now())
{
    for (const auto& strAddress : options.addresses) {
        SRow row;
        row.strAddress = strAddress;
        m_rows.push_back(row);
    }
    // One address starts at once; a fleet's addresses wait until the queue starts them.
    if (m_rows.size() == 1)
        m_rows.front().stage = EStage::Running;
    m_redraw.setSingleShot(true);
    m_redraw.setInterval(REDRAW_MS);
    QObject::connect(&m_redraw, &QTimer::timeout, [this] { DrawBoard(); });
    if (m_bBoard)
        DrawBoard();
}

void CSendReport::Json(std::size_t nRow, const char* pszEvent, QJsonObject fields)
{
    if (!m_record.IsOn())
        return;
    fields.insert("address", JsonText(m_rows[nRow].strAddress));
    fields.insert("attempt", static_cast<int>(m_rows[nRow].nAttempt));
    WriteEvent(pszEvent, std::move(fields));
}

void CSendReport::WriteEvent(const char* pszEvent, QJsonObject fields)
{
    m_record.Write(pszEvent, std::move(fields));
}

void CSendReport::RunStart(const std::string& strFile, std::uint64_t nSize, const std::string& strSha256)
{
    WriteEvent("start", {{"file", JsonText(strFile)},
                         {"size", static_cast<qint64>(nSize)},
                         {"sha256", QString::fromLatin1(strSha256.c_str())}});
}

void CSendReport::Started(std::size_t nRow, unsigned nAttempt)
{
    m_rows[nRow].stage = EStage::Running;
    m_rows[nRow].nAttempt = nAttempt;
    m_rows[nRow].bRetrying = false;
    Touch();
}

void CSendReport::Phase(std::size_t nRow, ETransferPhase ePhase, const STransferProgress& progress)
{
    SRow& row = m_rows[nRow];
    // An ended transfer is reported with its outcome (Finished).
    if (ePhase == ETransferPhase::Ended)
        return;
    row.ePhase = ePhase;
    switch (ePhase) {
    case ETransferPhase::AwaitingGrant:
        Json(nRow, "connected", {{"port", static_cast<int>(m_options.nPort)}});
        break;
    case ETransferPhase::Sending:
        row.started = SendClockNow();
        Json(nRow, "granted", {{"channel", static_cast<int>(progress.nChannel)}});
        break;
    case ETransferPhase::AwaitingVerdict:
        Json(nRow, "sent", {{"bytes", static_cast<qint64>(progress.nFileSize)}});
        break;
    default:
        break;
    }
    Touch();
}

void CSendReport::Progress(std::size_t nRow, const STransferProgress& progress)
{
    SRow& row = m_rows[nRow];
    // Whole percent in integers, so that only the very end reads 100.
    row.nPercent = progress.nFileSize
                       ? static_cast<unsigned>(std::min(progress.nPayloadSent, progress.nFileSize) * 100 /
                                               progress.nFileSize)
                       : static_cast<unsigned>(progress.Fraction() * 100.0);
    row.nBytes = progress.nPayloadSent;
    row.nSize = progress.nFileSize;
    if (!m_bFirstByte && row.nBytes > 0) {
        m_bFirstByte = true;
        m_firstByte = SendClockNow();
    }
    if (static_cast<int>(row.nPercent) != row.nJsonPercent) {
        row.nJsonPercent = static_cast<int>(row.nPercent);
        Json(nRow, "progress",
             {{"percent", static_cast<int>(row.nPercent)},
              {"bytes", static_cast<qint64>(row.nBytes)},
              {"size", static_cast<qint64>(row.nSize)}});
    }
    const int nDecade = static_cast<int>(row.nPercent / 10);
    if (m_bPlainProgress && nDecade > row.nPrintedDecade) {
        row.nPrintedDecade = nDecade;
        KitPrintStd(
            EStdStream::Err, "%s: %d%% (%s)\n", row.strAddress.c_str(), nDecade * 10,
            KitSay(KitTranslate("RescueSend", "%1 of %2"), {FormatBytes(row.nBytes), FormatBytes(row.nSize)})
                .c_str());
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
    SRow& row = m_rows[nRow];
    row.stage = EStage::Ended;
    // The board and the summary say it in the operator's language; JSON keeps the English.
    row.strEnd = outcome.strHuman;
    row.bRescued = outcome.nExit == EXIT_RESCUED;
    row.nAttempt = outcome.nAttempt;
    if (outcome.nExit != EXIT_RESCUED)
        Json(nRow, "error", {{"code", outcome.nExit}, {"message", JsonText(outcome.strText)}});
    Json(nRow, "end",
         {{"reason", SendReasonName(outcome.eReason)},
          {"exit", outcome.nExit},
          {"message", JsonText(outcome.strText)},
          {"bytes", static_cast<qint64>(outcome.nBytes)},
          {"duration_ms", static_cast<qint64>(outcome.duration.count())},
          {"rebooted", outcome.bRebooted}});
    // A failure scrolls above the board as it happens, so that none is lost
    // among the running lines; an interrupt's are left to the summary.
    if (m_bBoard && !row.bRescued && outcome.eReason != ESendReason::Interrupted &&
        outcome.eReason != ESendReason::NotStarted && m_rows.size() > 1) {
        ClearBoard();
        KitPrintStd(EStdStream::Err, "%s: %s\n", row.strAddress.c_str(), outcome.strHuman.c_str());
        DrawBoard();
    }
    Touch();
}

void CSendReport::Retrying(std::size_t nRow, const SSendOutcome& outcome, std::chrono::milliseconds delay)
{
    SRow& row = m_rows[nRow];
    Json(nRow, "retry",
         {{"reason", SendReasonName(outcome.eReason)},
          {"exit", outcome.nExit},
          {"message", JsonText(outcome.strText)},
          {"delay_ms", static_cast<qint64>(delay.count())}});
    row.bRetrying = true;
    row.ePhase = ETransferPhase::Connecting;
    row.nBytes = 0;
    row.nPercent = 0;
    row.nJsonPercent = -1;
    row.nPrintedDecade = 0;
    // The board shortens this to what comes before " (".
    row.strEnd =
        KitSay(KitTranslate("RescueSend", "retrying in %1 (%2)"), {FormatSeconds(delay), outcome.strHuman});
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
            .arg(m_rows.size());
    const bool bYes = Ask("rescue-send: " + strQuestion.toStdString());
    if (m_bBoard)
        DrawBoard();
    return bYes;
}

bool CSendReport::AskYesNo(std::size_t nRow, const std::string& strQuestion)
{
    const auto asked = std::chrono::steady_clock::now();
    const bool bYes = Ask(m_rows[nRow].strAddress + ": " + strQuestion);
    g_paused += std::chrono::steady_clock::now() - asked;
    if (m_bBoard)
        DrawBoard();
    return bYes;
}

bool CSendReport::Ask(const std::string& strQuestion)
{
    ClearBoard();
    KitPrintStd(EStdStream::Err, "%s %s ", strQuestion.c_str(), KitTranslate("RescueSend", "[y/N]").c_str());
    std::fflush(stderr);
    std::string strAnswer;
    // End of input, or Ctrl-C cutting the read short, is a No.
    const bool bRead = static_cast<bool>(std::getline(std::cin, strAnswer));
    if (!bRead)
        KitWriteStd(EStdStream::Err, "\n");
    return bRead && IsYes(strAnswer);
}

void CSendReport::Touch()
{
    if (m_bBoard && !m_redraw.isActive())
        m_redraw.start();
}

std::vector<std::string> CSendReport::BoardStates(const SRow& row) const
{
    if (row.stage == EStage::Waiting)
        return {KitTranslate("RescueSend", "waiting")};
    if (row.stage == EStage::Ended)
        return {row.strEnd};
    if (row.bRetrying) {
        const std::string& strEnd = row.strEnd;
        return {strEnd, strEnd.substr(0, strEnd.find(" (")), KitTranslate("RescueSend", "retrying")};
    }
    switch (row.ePhase) {
    case ETransferPhase::Connecting:
        return {KitTranslate("RescueSend", "connecting")};
    case ETransferPhase::AwaitingGrant:
        return {KitTranslate("RescueSend", "waiting for a channel"),
                KitTranslate("RescueSend", "no channel yet"), KitTranslate("RescueSend", "granting")};
    case ETransferPhase::Sending:
    case ETransferPhase::AwaitingVerdict:
    // A verdict lasts as long as its question, which clears the board; an
    // ended row shows its outcome instead.
    case ETransferPhase::VerdictReceived:
    case ETransferPhase::Ended:
        break;
    }
    char szPercent[16];
    std::snprintf(szPercent, sizeof szPercent, "%3u%%", row.nPercent);
    const std::string strPercent = szPercent;
    const std::string strBytes =
        KitSay(KitTranslate("RescueSend", "%1 of %2"), {FormatBytes(row.nBytes), FormatBytes(row.nSize)});
    const std::string strShortBytes = FormatBytes(row.nBytes) + "/" + FormatBytes(row.nSize);
    if (row.ePhase != ETransferPhase::Sending)
        return {strPercent + "  " + strBytes + "  " + KitTranslate("RescueSend", "waiting for the verdict"),
                strPercent + "  " + KitTranslate("RescueSend", "waiting for the verdict"),
                strPercent + "  " + KitTranslate("RescueSend", "verdict?"), strPercent};
    const double dSeconds = std::chrono::duration<double>(SendClockNow() - row.started).count();
    if (dSeconds <= 0.2 || row.nBytes == 0)
        return {strPercent + "  " + strBytes, strPercent + "  " + strShortBytes, strPercent};
    const double dRate = static_cast<double>(row.nBytes) / dSeconds;
    const auto nEta =
        static_cast<std::uint64_t>(static_cast<double>(row.nSize - std::min(row.nSize, row.nBytes)) / dRate);
    const std::string strRate = FormatBytes(static_cast<std::uint64_t>(dRate)) + "/s";
    const std::string strEta = KitTranslate("RescueSend", "ETA") + " " + FormatDuration(nEta);
    return {strPercent + "  " + strBytes + "  " + strRate + "  " + strEta,
            strPercent + "  " + strShortBytes + "  " + strEta, strPercent + "  " + strEta, strPercent};
}

std::string CSendReport::BoardLine(const SRow& row) const
{
    char szAddress[24];
    std::snprintf(szAddress, sizeof szAddress, "%-15s  ", row.strAddress.c_str());
    const std::string strAddress = szAddress;
    // The state shortens first, never the address: the longest form that
    // fits, else the shortest, cut.
    const std::size_t nWidth = m_nColumns > 1 ? m_nColumns - 1 : 0;
    const std::size_t nRoom = nWidth > strAddress.size() ? nWidth - strAddress.size() : 0;
    std::vector<std::string> states = BoardStates(row);
    for (const std::string& strState : states)
        if (DisplayColumns(strState) <= nRoom)
            return strAddress + strState;
    FitColumns(states.back(), nRoom);
    return strAddress + states.back();
}

void CSendReport::Resized(int nColumns, int nRows)
{
    if (!m_bBoard)
        return;
    const std::size_t nNewColumns = nColumns > 0 ? static_cast<std::size_t>(nColumns) : m_nColumns;
    // A terminal that reflows its lines has wrapped each drawn line of the
    // old width into as many of the new width as it needs: the board to erase
    // starts that many lines up.
    std::size_t nUp = 0;
    for (const std::size_t nLineColumns : m_drawnColumns)
        nUp += nLineColumns == 0 ? 1 : (nLineColumns + nNewColumns - 1) / nNewColumns;
    m_nColumns = nNewColumns;
    m_nRows = nRows > 0 ? static_cast<std::size_t>(nRows) : m_nRows;
    if (nUp > 0)
        KitPrintStd(EStdStream::Err, "\x1b[%zuA\r\x1b[J", nUp);
    m_nDrawnLines = 0;
    m_drawnColumns.clear();
    DrawBoard();
}

void CSendReport::ClearBoard()
{
    if (m_nDrawnLines == 0)
        return;
    KitPrintStd(EStdStream::Err, "\x1b[%zuA\r\x1b[J", m_nDrawnLines);
    m_nDrawnLines = 0;
    m_drawnColumns.clear();
}

void CSendReport::DrawBoard()
{
    if (!m_bBoard)
        return;
    std::vector<std::string> lines;
    if (m_rows.size() == 1)
        lines.push_back(BoardLine(m_rows.front()));
    else
        lines = FleetLines();
    std::string strOut;
    if (m_nDrawnLines)
        strOut += "\x1b[" + std::to_string(m_nDrawnLines) + "A";
    m_drawnColumns.clear();
    for (std::string& strLine : lines) {
        // A line that wraps would break the redraw in place.
        FitColumns(strLine, m_nColumns - 1);
        strOut += "\r\x1b[2K" + strLine + "\n";
        m_drawnColumns.push_back(DisplayColumns(strLine));
    }
    // A board that shrank leaves its old lines below: clear them.
    strOut += "\x1b[J";
    KitWriteStd(EStdStream::Err, strOut);
    std::fflush(stderr);
    m_nDrawnLines = lines.size();
    // Keep the rate and ETA moving while bytes flow but no percent changes.
    if (std::any_of(m_rows.begin(), m_rows.end(), [](const SRow& row) {
            return row.stage == EStage::Running && row.ePhase == ETransferPhase::Sending;
        }))
        m_redraw.start();
}

std::vector<std::string> CSendReport::FleetLines() const
{
    SFleetTotals totals;
    std::uint64_t nLeft = 0;
    std::vector<std::string> running;
    for (const SRow& row : m_rows) {
        // Each address keeps what it was planned to send: a failure or an
        // interrupt leaves its bytes unsent, never the total smaller.
        const std::uint64_t nPlanned = row.nSize ? row.nSize : m_nFileSize;
        switch (row.stage) {
        case EStage::Waiting:
            ++totals.nWaiting;
            nLeft += nPlanned;
            break;
        case EStage::Ended:
            ++(row.bRescued ? totals.nRescued : totals.nFailed);
            break;
        default:
            ++totals.nRunning;
            nLeft += nPlanned - std::min(nPlanned, row.nBytes);
            running.push_back(BoardLine(row));
            break;
        }
        totals.nBytes += row.bRescued ? nPlanned : row.nBytes;
        totals.nTotalBytes += nPlanned;
    }
    if (m_bFirstByte)
        totals.dSeconds = std::chrono::duration<double>(SendClockNow() - m_firstByte).count();
    totals.leftBytes = nLeft;
    totals.pszStopped = m_pszStopped;
    // The bottom line stays free for the cursor.
    return FitFleetBoard(FleetTotalsLine(totals, m_nColumns - 1), running, m_nRows > 1 ? m_nRows - 1 : 0);
}

void CSendReport::Stopping(const char* pszWhy)
{
    m_pszStopped = pszWhy;
    Touch();
}

void CSendReport::SummaryLines(const std::vector<SSendOutcome>& outcomes)
{
    m_redraw.stop();
    if (m_bBoard)
        DrawBoard();
    // With --json standard output carries only the events.
    std::string strLines;
    for (std::size_t i = 0; i < outcomes.size() && i < m_rows.size(); ++i)
        strLines += m_rows[i].strAddress + ": " + outcomes[i].strHuman + "\n";
    if (m_options.bJson) {
        KitWriteStd(EStdStream::Err, strLines);
        std::fflush(stderr);
    } else {
        WriteStdout(strLines);
    }
}

void CSendReport::SummaryTotals(const std::vector<SSendOutcome>& outcomes, int nExit)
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
    WriteEvent("summary", {{"addresses", static_cast<qint64>(outcomes.size())},
                           {"rescued", static_cast<qint64>(nRescued)},
                           {"failed", static_cast<qint64>(outcomes.size() - nRescued)},
                           {"reasons", reasons},
                           {"exit", nExit},
                           {"duration_ms", static_cast<qint64>(duration.count())}});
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
        KitPrintStd(EStdStream::Err, "rescue-send: %s\n", strTotals.toUtf8().constData());
    }
    std::fflush(stderr);
}
