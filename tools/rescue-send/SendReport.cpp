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

// An outcome's text for a person, in the operator's language where the
// catalog has it (SendJob.cpp marks the fixed ones); JSON keeps the English.
std::string HumanText(const std::string& strText)
{
    return KitTranslate("RescueSend", strText.c_str());
}

constexpr int REDRAW_MS = 100;

// The program's text is UTF-8 on every system (paths, the system's error
// texts). JSON wants it valid: a byte that is not (a Linux path from an odd
// file system) becomes U+FFFD rather than invalid output.
QString JsonText(const std::string& strText)
{
    return QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size()));
}

// Where a character of UTF-8 text starts: not on a continuation byte.
bool StartsCharacter(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// The columns a character takes on a terminal: two for the wide ones of East
// Asian scripts and emoji, none for combining marks, one otherwise.
std::size_t ColumnsOf(char32_t c)
{
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F))
        return 0;
    const bool bWide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
                       (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                       (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                       (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                       (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    return bWide ? 2 : 1;
}

// A line cut to fit nColumns on a terminal, by whole characters.
void FitColumns(std::string& strLine, std::size_t nColumns)
{
    std::size_t nUsed = 0;
    for (std::size_t i = 0; i < strLine.size();) {
        const auto c0 = static_cast<unsigned char>(strLine[i]);
        const std::size_t nLen = c0 < 0x80 ? 1 : c0 < 0xE0 ? 2 : c0 < 0xF0 ? 3 : 4;
        char32_t c = nLen == 1 ? c0 : c0 & (0x7F >> nLen);
        std::size_t j = i + 1;
        for (; j < strLine.size() && j < i + nLen && !StartsCharacter(strLine[j]); ++j)
            c = (c << 6) | (static_cast<unsigned char>(strLine[j]) & 0x3F);
        nUsed += ColumnsOf(c);
        if (nUsed > nColumns) {
            strLine.resize(i);
            return;
        }
        i = j;
    }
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
      m_nRows(nRows > 0 ? static_cast<std::size_t>(nRows) : 0), m_nFileSize(nFileSize)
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
    if (!m_options.bJson)
        return;
    fields.insert("event", QString::fromLatin1(pszEvent));
    fields.insert("address", JsonText(m_rows[nRow].strAddress));
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
    KitWriteStd(EStdStream::Out, std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    std::fflush(stdout);
}

void CSendReport::Started(std::size_t nRow)
{
    m_rows[nRow].stage = EStage::Running;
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
        KitPrintStd(EStdStream::Err, "%s: %d%% (%s %s %s)\n", row.strAddress.c_str(), nDecade * 10,
                    FormatBytes(row.nBytes).c_str(), KitTranslate("RescueSend", "of").c_str(),
                    FormatBytes(row.nSize).c_str());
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
    row.strEnd = outcome.strText;
    row.bRescued = outcome.nExit == EXIT_RESCUED;
    if (outcome.nExit != EXIT_RESCUED)
        Json(nRow, "error", {{"code", outcome.nExit}, {"message", JsonText(outcome.strText)}});
    Touch();
}

bool CSendReport::AskYesNo(std::size_t nRow, const std::string& strQuestion)
{
    const auto asked = std::chrono::steady_clock::now();
    ClearBoard();
    KitPrintStd(EStdStream::Err, "%s: %s %s ", m_rows[nRow].strAddress.c_str(), strQuestion.c_str(),
                KitTranslate("RescueSend", "[y/N]").c_str());
    std::fflush(stderr);
    std::string strAnswer;
    // End of input, or Ctrl-C cutting the read short, is a No.
    const bool bRead = static_cast<bool>(std::getline(std::cin, strAnswer));
    if (!bRead)
        KitWriteStd(EStdStream::Err, "\n");
    g_paused += std::chrono::steady_clock::now() - asked;
    if (m_bBoard)
        DrawBoard();
    // English's yes always, and the language's own where it has one.
    const QString strYes = QString::fromStdString(strAnswer).toLower();
    return bRead &&
           (strYes == "y" || strYes == "yes" ||
            strYes == QString::fromStdString(KitTranslate("RescueSend", "y", "the short yes of [y/N]")) ||
            strYes == QString::fromStdString(KitTranslate("RescueSend", "yes")));
}

void CSendReport::Touch()
{
    if (m_bBoard && !m_redraw.isActive())
        m_redraw.start();
}

std::string CSendReport::BoardLine(const SRow& row) const
{
    char szAddress[24];
    std::snprintf(szAddress, sizeof szAddress, "%-15s  ", row.strAddress.c_str());
    std::string strLine = szAddress;
    if (row.stage == EStage::Waiting)
        return strLine + KitTranslate("RescueSend", "waiting");
    if (row.stage == EStage::Ended)
        return strLine + HumanText(row.strEnd);
    switch (row.ePhase) {
    case ETransferPhase::Connecting:
        strLine += KitTranslate("RescueSend", "connecting");
        break;
    case ETransferPhase::AwaitingGrant:
        strLine += KitTranslate("RescueSend", "waiting for a channel");
        break;
    case ETransferPhase::Sending:
    case ETransferPhase::AwaitingVerdict:
    // A verdict lasts as long as its question, which clears the board; an
    // ended row shows its outcome instead.
    case ETransferPhase::VerdictReceived:
    case ETransferPhase::Ended: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%3u%%  ", row.nPercent);
        strLine += buf + FormatBytes(row.nBytes) + " " + KitTranslate("RescueSend", "of") + " " +
                   FormatBytes(row.nSize);
        if (row.ePhase != ETransferPhase::Sending) {
            strLine += "  " + KitTranslate("RescueSend", "waiting for the verdict");
            break;
        }
        const double dSeconds = std::chrono::duration<double>(SendClockNow() - row.started).count();
        if (dSeconds > 0.2 && row.nBytes > 0) {
            const double dRate = static_cast<double>(row.nBytes) / dSeconds;
            const auto nEta = static_cast<std::uint64_t>(
                static_cast<double>(row.nSize - std::min(row.nSize, row.nBytes)) / dRate);
            strLine += "  " + FormatBytes(static_cast<std::uint64_t>(dRate)) + "/s  " +
                       KitTranslate("RescueSend", "ETA") + " " + FormatDuration(nEta);
        }
        break;
    }
    }
    return strLine;
}

void CSendReport::ClearBoard()
{
    if (m_nDrawnLines == 0)
        return;
    KitPrintStd(EStdStream::Err, "\x1b[%zuA\r\x1b[J", m_nDrawnLines);
    m_nDrawnLines = 0;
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
    for (std::string& strLine : lines) {
        // A line that wraps would break the redraw in place.
        FitColumns(strLine, m_nColumns - 1);
        strOut += "\r\x1b[2K" + strLine + "\n";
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
    std::vector<std::string> running;
    for (const SRow& row : m_rows) {
        std::uint64_t nSize = row.nSize ? row.nSize : m_nFileSize;
        switch (row.stage) {
        case EStage::Waiting:
            ++totals.nWaiting;
            break;
        case EStage::Ended:
            ++(row.bRescued ? totals.nRescued : totals.nFailed);
            // A failed address will send no more.
            if (!row.bRescued)
                nSize = row.nBytes;
            break;
        default:
            ++totals.nRunning;
            running.push_back(BoardLine(row));
            break;
        }
        totals.nBytes += row.bRescued ? nSize : row.nBytes;
        totals.nTotalBytes += nSize;
    }
    if (m_bFirstByte)
        totals.dSeconds = std::chrono::duration<double>(SendClockNow() - m_firstByte).count();
    // The bottom line stays free for the cursor.
    return FitFleetBoard(FleetTotalsLine(totals), running, m_nRows > 1 ? m_nRows - 1 : 0);
}

void CSendReport::Summary(const std::vector<SSendOutcome>& outcomes)
{
    m_redraw.stop();
    if (m_bBoard)
        DrawBoard();
    // With --json standard output carries only the events.
    const EStdStream eOut = m_options.bJson ? EStdStream::Err : EStdStream::Out;
    for (std::size_t i = 0; i < outcomes.size() && i < m_rows.size(); ++i)
        KitPrintStd(eOut, "%s: %s\n", m_rows[i].strAddress.c_str(), HumanText(outcomes[i].strText).c_str());
    std::fflush(m_options.bJson ? stderr : stdout);
}
