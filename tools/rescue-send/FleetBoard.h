#pragma once
// The terminal view of a run: one address's line, or for a fleet one line of
// totals and the lines of the addresses that are running, never more lines
// than the terminal has, so a thousand MCUs do not mean a thousand lines
// redrawn. The lines are pure functions of the rows and the time; CFleetBoard
// draws them in place on the terminal.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transfer/TransferPhase.h"

// A rate from a fraction of a second says more about the start-up than the link.
constexpr double RATE_SETTLES_AFTER = 0.2;

struct SFleetTotals
{
    std::size_t nRescued = 0;
    std::size_t nFailed = 0;
    std::size_t nRunning = 0;
    std::size_t nWaiting = 0;
    std::uint64_t nBytes = 0;      // taken by the MCUs so far, all addresses
    std::uint64_t nTotalBytes = 0; // what all addresses still in the race will have sent
    double dSeconds = 0;           // since the first byte went out
    // What the addresses still running or waiting have to send; unknown:
    // the total less what was sent.
    std::optional<std::uint64_t> leftBytes;
    // Why the run is being cut short ("interrupted"), shown instead of a time left.
    const char* pszStopped = nullptr;
};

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

// Where an address stands on the board: in the queue, running (its
// transfer's phase says how far), or ended (its outcome says how).
enum class EBoardStage
{
    Waiting,
    Running,
    Ended,
};

struct SBoardRow
{
    std::string strAddress;
    EBoardStage stage = EBoardStage::Waiting;
    ETransferPhase ePhase = ETransferPhase::Connecting;
    unsigned nPercent = 0;
    std::uint64_t nBytes = 0; // what the MCU took: acknowledged, or handed over where unknown
    std::uint64_t nSize = 0;
    std::chrono::steady_clock::time_point started; // when its sending began, on the run's clock
    std::string strEnd;                            // ended or retrying: what it says
    bool bRescued = false;
    bool bRetrying = false;
};

// What a row's state may say at now, longest first, for a line of any width.
std::vector<std::string> BoardStates(const SBoardRow& row, std::chrono::steady_clock::time_point now);
// The row's line for a terminal nColumns wide: the address, then the longest
// state that fits.
std::string BoardLine(const SBoardRow& row, std::size_t nColumns, std::chrono::steady_clock::time_point now);

class CFleetBoard
{
public:
    // bOn: drawn at all (a terminal, not quiet). nColumns and nRows: the
    // terminal's size (0: unknown). nFileSize: what each address is to send.
    CFleetBoard(const std::vector<std::string>& addresses, bool bOn, int nColumns, int nRows,
                std::uint64_t nFileSize);

    bool IsOn() const { return m_bOn; }
    std::size_t Size() const { return m_rows.size(); }
    SBoardRow& Row(std::size_t nRow) { return m_rows[nRow]; }
    const SBoardRow& Row(std::size_t nRow) const { return m_rows[nRow]; }
    // The fleet's first byte went at now: its rate counts from here.
    void FirstByte(std::chrono::steady_clock::time_point now);
    // The run is being cut short: the totals say pszWhy instead of a time left.
    void Stopping(const char* pszWhy) { m_pszStopped = pszWhy; }
    // Some address is sending: the rate and the time left move with no event.
    bool IsSending() const;

    // The lines to draw at now: one address's line, or the fleet's.
    std::vector<std::string> Lines(std::chrono::steady_clock::time_point now) const;
    // Draws them over the board drawn last.
    void Draw(std::chrono::steady_clock::time_point now);
    // Erases the board, so that other output goes where it stood.
    void Clear();
    // The terminal is now nColumns wide and nRows high (0: as it was): the
    // old board is erased as the terminal has reflowed it and drawn again.
    void Resized(int nColumns, int nRows, std::chrono::steady_clock::time_point now);

private:
    std::vector<std::string> FleetLines(std::chrono::steady_clock::time_point now) const;

    std::vector<SBoardRow> m_rows;
    bool m_bOn;
    std::size_t m_nColumns;
    std::size_t m_nRows;
    std::uint64_t m_nFileSize;
    bool m_bFirstByte = false;
    std::chrono::steady_clock::time_point m_firstByte;
    const char* m_pszStopped = nullptr;
    std::size_t m_nDrawnLines = 0;
    std::vector<std::size_t> m_drawnColumns; // each drawn line's width
};
