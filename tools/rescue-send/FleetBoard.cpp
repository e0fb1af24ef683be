#include "FleetBoard.h"

#include <cstdio>
#include <iterator>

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

std::string FleetTotalsLine(const SFleetTotals& totals)
{
    std::string strLine = "rescued " + std::to_string(totals.nRescued) + "  failed " +
                          std::to_string(totals.nFailed) + "  running " + std::to_string(totals.nRunning) +
                          "  waiting " + std::to_string(totals.nWaiting) + "  " + FormatBytes(totals.nBytes) +
                          " of " + FormatBytes(totals.nTotalBytes);
    if (totals.pszStopped)
        return strLine + "  " + totals.pszStopped;
    // A rate from a fraction of a second says more about the start-up than the link.
    if (totals.dSeconds > 0.2 && totals.nBytes > 0) {
        const double dRate = static_cast<double>(totals.nBytes) / totals.dSeconds;
        const std::uint64_t nLeft = totals.leftBytes                     ? *totals.leftBytes
                                    : totals.nTotalBytes > totals.nBytes ? totals.nTotalBytes - totals.nBytes
                                                                         : 0;
        strLine += "  " + FormatBytes(static_cast<std::uint64_t>(dRate)) + "/s  " +
                   FormatDuration(static_cast<std::uint64_t>(static_cast<double>(nLeft) / dRate)) + " left";
    }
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
    lines.push_back("... and " + std::to_string(running.size() - nShown) + " more running");
    return lines;
}
