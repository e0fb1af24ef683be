#pragma once
// The terminal view of a fleet: one line of totals and the lines of the
// addresses that are running, never more lines than the terminal has, so a
// thousand MCUs do not mean a thousand lines redrawn.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SFleetTotals
{
    std::size_t nRescued = 0;
    std::size_t nFailed = 0;
    std::size_t nRunning = 0;
    std::size_t nWaiting = 0;
    std::uint64_t nBytes = 0;      // sent so far, all addresses
    std::uint64_t nTotalBytes = 0; // what all addresses still in the race will have sent
    double dSeconds = 0;           // since the first byte went out
    // What the addresses still running or waiting have to send; unknown:
    // the total less what was sent.
    std::optional<std::uint64_t> leftBytes;
    // Why the run is being cut short ("interrupted"), shown instead of a time left.
    const char* pszStopped = nullptr;
};

std::string FormatBytes(std::uint64_t nBytes);
std::string FormatDuration(std::uint64_t nSeconds);

// "rescued 12  failed 1  running 100  waiting 887  1.2 GiB of 8.0 GiB  350.0 MiB/s  0:20 left";
// on a terminal narrower than that (nColumns, 0: no limit), shorter forms of
// the counts and the bytes, which keep the rate and the time left to the last.
std::string FleetTotalsLine(const SFleetTotals& totals, std::size_t nColumns = 0);

// The columns a line of UTF-8 text takes on a terminal (wide characters two).
std::size_t DisplayColumns(const std::string& strLine);
// The line cut to fit nColumns, by whole characters.
void FitColumns(std::string& strLine, std::size_t nColumns);

// The lines to draw: the totals first, then as many running lines as fit in
// nRows (0: no limit), the last of them saying how many more run unseen.
std::vector<std::string> FitFleetBoard(const std::string& strTotals, const std::vector<std::string>& running,
                                       std::size_t nRows);
