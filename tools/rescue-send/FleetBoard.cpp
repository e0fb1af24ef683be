#include "FleetBoard.h"

#include <cstdio>
#include <iterator>

#include "kit/Translation.h"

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

std::string FormatBytes(std::uint64_t nBytes)
{
    static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
    if (nBytes < 1024)
        return std::to_string(nBytes) + " B";
    double d = static_cast<double>(nBytes) / 1024.0;
    std::size_t nUnit = 0;
    while (d >= 1024.0 && nUnit + 1 < std::size(UNITS)) {
        d /= 1024.0;
        ++nUnit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", d, UNITS[nUnit]);
    return buf;
}

std::string FormatDuration(std::uint64_t nSeconds)
{
    char buf[32];
    if (nSeconds >= 3600)
        std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", static_cast<unsigned long long>(nSeconds / 3600),
                      static_cast<unsigned long long>(nSeconds / 60 % 60),
                      static_cast<unsigned long long>(nSeconds % 60));
    else
        std::snprintf(buf, sizeof buf, "%llu:%02llu", static_cast<unsigned long long>(nSeconds / 60),
                      static_cast<unsigned long long>(nSeconds % 60));
    return buf;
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
        KitSay(KitTranslate("RescueSend", "%1 of %2"),
               {FormatBytes(totals.nBytes), FormatBytes(totals.nTotalBytes)}),
        FormatBytes(totals.nBytes) + "/" + FormatBytes(totals.nTotalBytes),
        "",
    };
    std::string strTail;
    if (totals.pszStopped) {
        strTail = KitTranslate("RescueSend", totals.pszStopped);
    } else if (totals.dSeconds > 0.2 && totals.nBytes > 0) {
        // A rate from a fraction of a second says more about the start-up than the link.
        const double dRate = static_cast<double>(totals.nBytes) / totals.dSeconds;
        const std::uint64_t nLeft = totals.leftBytes                     ? *totals.leftBytes
                                    : totals.nTotalBytes > totals.nBytes ? totals.nTotalBytes - totals.nBytes
                                                                         : 0;
        strTail = KitSay(KitTranslate("RescueSend", "%1/s  %2 left"),
                         {FormatBytes(static_cast<std::uint64_t>(dRate)),
                          FormatDuration(static_cast<std::uint64_t>(static_cast<double>(nLeft) / dRate))});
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
