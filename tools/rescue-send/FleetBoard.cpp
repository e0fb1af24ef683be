#include "FleetBoard.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "kit/StdStreams.h"
#include "kit/Translation.h"
#include "transfer/Units.h"

namespace {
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

// Calls onChar(start, end, columns) for each character of the line in turn
// until it returns false.
template <class F> void ForEachCharacter(const std::string& strLine, F onChar)
{
    for (std::size_t i = 0; i < strLine.size();) {
        const auto c0 = static_cast<unsigned char>(strLine[i]);
        const std::size_t nLen = c0 < 0x80 ? 1 : c0 < 0xE0 ? 2 : c0 < 0xF0 ? 3 : 4;
        char32_t c = nLen == 1 ? c0 : c0 & (0x7F >> nLen);
        std::size_t j = i + 1;
        for (; j < strLine.size() && j < i + nLen && !StartsCharacter(strLine[j]); ++j)
            c = (c << 6) | (static_cast<unsigned char>(strLine[j]) & 0x3F);
        if (!onChar(i, ColumnsOf(c)))
            return;
        i = j;
    }
}

// The board's time left, rounded down as it always was; the rate is known.
std::string ColumnTimeLeft(std::uint64_t nLeft, double dRate)
{
    return FormatDuration(
        std::chrono::seconds(static_cast<std::int64_t>(SecondsLeft(nLeft, dRate).value_or(0))));
}
} // namespace

std::size_t DisplayColumns(const std::string& strLine)
{
    std::size_t nUsed = 0;
    ForEachCharacter(strLine, [&](std::size_t, std::size_t nColumns) {
        nUsed += nColumns;
        return true;
    });
    return nUsed;
}

void FitColumns(std::string& strLine, std::size_t nColumns)
{
    std::size_t nUsed = 0;
    std::size_t nCut = std::string::npos;
    ForEachCharacter(strLine, [&](std::size_t nStart, std::size_t nWidth) {
        nUsed += nWidth;
        if (nUsed > nColumns) {
            nCut = nStart;
            return false;
        }
        return true;
    });
    if (nCut != std::string::npos)
        strLine.resize(nCut);
}

std::string FleetTotalsLine(const SFleetTotals& totals, std::size_t nColumns)
{
    const auto n = [](std::size_t nCount) { return std::to_string(nCount); };
    const std::string counts[] = {
        KitSay(KitTranslate("RescueSend", "rescued %1  failed %2  running %3  waiting %4"),
               {n(totals.nRescued), n(totals.nFailed), n(totals.nRunning), n(totals.nWaiting)}),
        KitSay(KitTranslate("RescueSend", "ok %1 fail %2 run %3 wait %4"),
               {n(totals.nRescued), n(totals.nFailed), n(totals.nRunning), n(totals.nWaiting)}),
        KitSay(KitTranslate("RescueSend", "ok %1 fail %2"), {n(totals.nRescued), n(totals.nFailed)}),
        "",
    };
    const std::string bytes[] = {
        FormatSizeOf(totals.nBytes, totals.nTotalBytes, EUnitStyle::Column),
        FormatSize(totals.nBytes, EUnitStyle::Column) + "/" +
            FormatSize(totals.nTotalBytes, EUnitStyle::Column),
        "",
    };
    std::string strTail;
    if (totals.pszStopped) {
        strTail = KitTranslate("RescueSend", totals.pszStopped);
    } else if (totals.dSeconds > RATE_SETTLES_AFTER && totals.nBytes > 0) {
        const double dRate = RateOf(totals.nBytes, totals.dSeconds);
        const std::uint64_t nLeft = totals.leftBytes                     ? *totals.leftBytes
                                    : totals.nTotalBytes > totals.nBytes ? totals.nTotalBytes - totals.nBytes
                                                                         : 0;
        strTail = KitSay(KitTranslate("RescueSend", "%1/s  %2 left"),
                         {FormatSize(static_cast<std::uint64_t>(dRate), EUnitStyle::Column),
                          ColumnTimeLeft(nLeft, dRate)});
    }
    const auto join = [&](const std::string& strCounts, const std::string& strBytes) {
        std::string strLine;
        for (const std::string* pPart : {&strCounts, &strBytes, static_cast<const std::string*>(&strTail)})
            if (!pPart->empty())
                strLine += (strLine.empty() ? "" : "  ") + *pPart;
        return strLine;
    };
    // The counts and the bytes shorten first, in turns; the rate and the time
    // left are what a narrow terminal is watched for.
    static constexpr std::size_t FORMS[][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}};
    std::string strLine;
    for (const auto& form : FORMS) {
        strLine = join(counts[form[0]], bytes[form[1]]);
        if (nColumns == 0 || DisplayColumns(strLine) <= nColumns)
            return strLine;
    }
    FitColumns(strLine, nColumns);
    return strLine;
}

std::vector<std::string> FitFleetBoard(const std::string& strTotals, const std::vector<std::string>& running,
                                       std::size_t nRows)
{
    std::vector<std::string> lines{strTotals};
    if (nRows == 0 || running.size() + 1 <= nRows) {
        lines.insert(lines.end(), running.begin(), running.end());
        return lines;
    }
    if (nRows < 2)
        return lines;
    // One line is kept for the count of those not shown.
    const std::size_t nShown = nRows - 2;
    lines.insert(lines.end(), running.begin(), running.begin() + static_cast<std::ptrdiff_t>(nShown));
    lines.push_back(KitSay(KitTranslate("RescueSend", "... and %1 more running"),
                           {std::to_string(running.size() - nShown)}));
    return lines;
}

std::vector<std::string> BoardStates(const SBoardRow& row, std::chrono::steady_clock::time_point now)
{
    if (row.stage == EBoardStage::Waiting)
        return {KitTranslate("RescueSend", "waiting")};
    if (row.stage == EBoardStage::Ended)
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
    case ETransferPhase::Delivering:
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
    const std::string strBytes = FormatSizeOf(row.nBytes, row.nSize, EUnitStyle::Column);
    const std::string strShortBytes =
        FormatSize(row.nBytes, EUnitStyle::Column) + "/" + FormatSize(row.nSize, EUnitStyle::Column);
    if (row.ePhase == ETransferPhase::Delivering) {
        const std::string strLast =
            KitSay(KitTranslate("RescueSend", "MCU taking the last %1"),
                   {FormatSize(row.nSize - std::min(row.nSize, row.nBytes), EUnitStyle::Column)});
        return {strPercent + "  " + strBytes + "  " + strLast, strPercent + "  " + strLast,
                strPercent + "  " + KitTranslate("RescueSend", "taking"), strPercent};
    }
    if (row.ePhase != ETransferPhase::Sending)
        return {strPercent + "  " + strBytes + "  " + KitTranslate("RescueSend", "waiting for the verdict"),
                strPercent + "  " + KitTranslate("RescueSend", "waiting for the verdict"),
                strPercent + "  " + KitTranslate("RescueSend", "verdict?"), strPercent};
    const double dSeconds = std::chrono::duration<double>(now - row.started).count();
    if (dSeconds <= RATE_SETTLES_AFTER || row.nBytes == 0)
        return {strPercent + "  " + strBytes, strPercent + "  " + strShortBytes, strPercent};
    const double dRate = RateOf(row.nBytes, dSeconds);
    const std::string strRate = FormatRate(dRate, EUnitStyle::Column);
    const std::string strEta = KitTranslate("RescueSend", "ETA") + " " +
                               ColumnTimeLeft(row.nSize - std::min(row.nSize, row.nBytes), dRate);
    return {strPercent + "  " + strBytes + "  " + strRate + "  " + strEta,
            strPercent + "  " + strShortBytes + "  " + strEta, strPercent + "  " + strEta, strPercent};
}

std::string BoardLine(const SBoardRow& row, std::size_t nColumns, std::chrono::steady_clock::time_point now)
{
    char szAddress[24];
    std::snprintf(szAddress, sizeof szAddress, "%-15s  ", row.strAddress.c_str());
    const std::string strAddress = szAddress;
    // The state shortens first, never the address: the longest form that
    // fits, else the shortest, cut.
    const std::size_t nWidth = nColumns > 1 ? nColumns - 1 : 0;
    const std::size_t nRoom = nWidth > strAddress.size() ? nWidth - strAddress.size() : 0;
    std::vector<std::string> states = BoardStates(row, now);
    for (const std::string& strState : states)
        if (DisplayColumns(strState) <= nRoom)
            return strAddress + strState;
    FitColumns(states.back(), nRoom);
    return strAddress + states.back();
}

CFleetBoard::CFleetBoard(const std::vector<std::string>& addresses, bool bOn, int nColumns, int nRows,
                         std::uint64_t nFileSize)
    : m_bOn(bOn), m_nColumns(nColumns > 0 ? static_cast<std::size_t>(nColumns) : 80),
      m_nRows(nRows > 0 ? static_cast<std::size_t>(nRows) : 0), m_nFileSize(nFileSize)
{
    for (const auto& strAddress : addresses) {
        SBoardRow row;
        row.strAddress = strAddress;
        m_rows.push_back(row);
    }
    // One address starts at once; a fleet's addresses wait until the queue starts them.
    if (m_rows.size() == 1)
        m_rows.front().stage = EBoardStage::Running;
}

void CFleetBoard::FirstByte(std::chrono::steady_clock::time_point now)
{
    if (m_bFirstByte)
        return;
    m_bFirstByte = true;
    m_firstByte = now;
}

bool CFleetBoard::IsSending() const
{
    return std::any_of(m_rows.begin(), m_rows.end(), [](const SBoardRow& row) {
        return row.stage == EBoardStage::Running &&
               (row.ePhase == ETransferPhase::Sending || row.ePhase == ETransferPhase::Delivering);
    });
}

std::vector<std::string> CFleetBoard::Lines(std::chrono::steady_clock::time_point now) const
{
    if (m_rows.size() == 1)
        return {BoardLine(m_rows.front(), m_nColumns, now)};
    return FleetLines(now);
}

std::vector<std::string> CFleetBoard::FleetLines(std::chrono::steady_clock::time_point now) const
{
    SFleetTotals totals;
    std::uint64_t nLeft = 0;
    std::vector<std::string> running;
    for (const SBoardRow& row : m_rows) {
        // Each address keeps what it was planned to send: a failure or an
        // interrupt leaves its bytes unsent, never the total smaller.
        const std::uint64_t nPlanned = row.nSize ? row.nSize : m_nFileSize;
        switch (row.stage) {
        case EBoardStage::Waiting:
            ++totals.nWaiting;
            nLeft += nPlanned;
            break;
        case EBoardStage::Ended:
            ++(row.bRescued ? totals.nRescued : totals.nFailed);
            break;
        default:
            ++totals.nRunning;
            nLeft += nPlanned - std::min(nPlanned, row.nBytes);
            running.push_back(BoardLine(row, m_nColumns, now));
            break;
        }
        totals.nBytes += row.bRescued ? nPlanned : row.nBytes;
        totals.nTotalBytes += nPlanned;
    }
    if (m_bFirstByte)
        totals.dSeconds = std::chrono::duration<double>(now - m_firstByte).count();
    totals.leftBytes = nLeft;
    totals.pszStopped = m_pszStopped;
    // The bottom line stays free for the cursor.
    return FitFleetBoard(FleetTotalsLine(totals, m_nColumns - 1), running, m_nRows > 1 ? m_nRows - 1 : 0);
}

void CFleetBoard::Draw(std::chrono::steady_clock::time_point now)
{
    if (!m_bOn)
        return;
    std::vector<std::string> lines = Lines(now);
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
}

void CFleetBoard::Clear()
{
    if (m_nDrawnLines == 0)
        return;
    KitPrintStd(EStdStream::Err, "\x1b[%zuA\r\x1b[J", m_nDrawnLines);
    m_nDrawnLines = 0;
    m_drawnColumns.clear();
}

void CFleetBoard::Resized(int nColumns, int nRows, std::chrono::steady_clock::time_point now)
{
    if (!m_bOn)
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
    Draw(now);
}
