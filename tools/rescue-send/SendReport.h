#pragma once
// Everything rescue-send tells the operator and scripts while it runs: progress
// on standard error (a live board on a terminal, a line every 10 % elsewhere),
// one JSON object per event on standard output with --json, the reboot question
// and the closing summary.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QTimer>

#include "JsonRecord.h"
#include "SendOptions.h"
#include "SendReason.h"
#include "transfer/TransferPhase.h"
#include "transfer/TransferProgress.h"

// A clock that stands still while the operator is being asked something: the
// whole program waits for the answer, so that time counts against no timeout.
std::chrono::steady_clock::time_point SendClockNow();

// How one address ended: its last attempt's.
struct SSendOutcome
{
    int nExit;
    std::string strText;  // "rescued" or why not, in English for JSON
    std::string strHuman; // the same in the operator's language
    ESendReason eReason = ESendReason::NotStarted;
    std::uint64_t nBytes = 0; // payload bytes that left
    bool bRebooted = false;
    unsigned nAttempt = 1;
    std::chrono::milliseconds duration{0}; // from the first connect to the end
};

class CSendReport
{
public:
    // bTerminal: standard error is a terminal nColumns wide and nRows high (0:
    // unknown). nFileSize: the packet file's size, for the fleet's totals.
    CSendReport(const SSendOptions& options, bool bTerminal, int nColumns, int nRows = 0,
                std::uint64_t nFileSize = 0);

    // The run's image, as every transfer of it will read it: once, before the
    // first connection.
    void RunStart(const std::string& strFile, std::uint64_t nSize, const std::string& strSha256);
    // The address leaves the queue (or its wait before another attempt) and
    // starts connecting.
    void Started(std::size_t nRow, unsigned nAttempt = 1);
    // Its transfer has entered ePhase; progress is the transfer's snapshot at
    // that moment (the channel once sending, the size once the end has gone).
    void Phase(std::size_t nRow, ETransferPhase ePhase, const STransferProgress& progress);
    // Percent and bytes both from the snapshot's payload counts, so they agree
    // and end at the file's size.
    void Progress(std::size_t nRow, const STransferProgress& progress);
    void Result(std::size_t nRow, int nStatus, const std::string& strText);
    void Rebooted(std::size_t nRow);
    void Finished(std::size_t nRow, const SSendOutcome& outcome);
    // The attempt ended as outcome says; the next starts after delay.
    void Retrying(std::size_t nRow, const SSendOutcome& outcome, std::chrono::milliseconds delay);

    // The run is being cut short (an interrupt, the deadline): the board says
    // so instead of a time left.
    void Stopping(const char* pszWhy);

    // The terminal is now nColumns wide and nRows high: the board is drawn
    // again to fit.
    void Resized(int nColumns, int nRows);

    // The reboot question for a whole fleet, asked once before the first
    // connection so that no transfer waits for it; false on anything but yes.
    bool AskFleetReboot();
    // The reboot question on the terminal; false on anything but yes.
    bool AskYesNo(std::size_t nRow, const std::string& strQuestion);

    // The board's last state and one line per address.
    void SummaryLines(const std::vector<SSendOutcome>& outcomes);
    // The JSON summary and the totals line; nExit is the run's status.
    void SummaryTotals(const std::vector<SSendOutcome>& outcomes, int nExit);

    CJsonRecord& Record() { return m_record; }

private:
    // Prints strQuestion and [y/N] with the board cleared; true for a yes.
    bool Ask(const std::string& strQuestion);
    // Where an address stands on the board: in the queue, running (its
    // transfer's phase says how far), or ended (its outcome says how).
    enum class EStage
    {
        Waiting,
        Running,
        Ended,
    };
    struct SRow
    {
        std::string strAddress;
        EStage stage = EStage::Waiting;
        ETransferPhase ePhase = ETransferPhase::Connecting;
        unsigned nPercent = 0;
        std::uint64_t nBytes = 0;
        std::uint64_t nSize = 0;
        std::chrono::steady_clock::time_point started;
        int nJsonPercent = -1;
        int nPrintedDecade = 0;
        std::string strEnd;
        bool bRescued = false;
        unsigned nAttempt = 1;
        bool bRetrying = false;
    };

    void Json(std::size_t nRow, const char* pszEvent, QJsonObject fields = {});
    // Every event, the run's own (no address) among them.
    void WriteEvent(const char* pszEvent, QJsonObject fields);
    void Touch();
    void DrawBoard();
    void ClearBoard();
    std::string BoardLine(const SRow& row) const;
    // What a row's state may say, longest first, for a line of any width.
    std::vector<std::string> BoardStates(const SRow& row) const;
    std::vector<std::string> FleetLines() const;

    const SSendOptions& m_options;
    bool m_bBoard;
    bool m_bPlainProgress;
    std::size_t m_nColumns;
    std::size_t m_nRows;
    std::uint64_t m_nFileSize;
    bool m_bFirstByte = false;
    std::chrono::steady_clock::time_point m_firstByte;
    std::vector<SRow> m_rows;
    std::size_t m_nDrawnLines = 0;
    std::vector<std::size_t> m_drawnColumns; // each drawn line's width
    const char* m_pszStopped = nullptr;
    QTimer m_redraw;
    CJsonRecord m_record;
    const std::chrono::steady_clock::time_point m_tRunStarted;
};
