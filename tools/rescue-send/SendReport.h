#pragma once
// Everything rescue-send tells the operator and scripts while it runs: progress
// on standard error (a live board on a terminal, a line every 10 % elsewhere),
// one JSON object per event on standard output with --json, the reboot question
// and the closing summary.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QTimer>

#include "FleetBoard.h"
#include "JsonRecord.h"
#include "SendOptions.h"
#include "SendQuestion.h"
#include "SendReason.h"
#include "transfer/TransferPhase.h"
#include "transfer/TransferProgress.h"

// How one address ended: its last attempt's.
struct SSendOutcome
{
    int nExit;
    std::string strText;  // "rescued" or why not, in English for JSON
    std::string strHuman; // the same in the operator's language
    ESendReason eReason = ESendReason::NotStarted;
    // File bytes the MCU took: acknowledged by it, or, where the system
    // cannot tell, handed to the connection.
    std::uint64_t nBytes = 0;
    std::uint64_t nHanded = 0;           // file bytes handed to the connection
    std::optional<std::uint64_t> nAcked; // acknowledged by the MCU; unknown on some systems
    bool bRebooted = false;
    unsigned nAttempt = 1;
    std::chrono::milliseconds duration{0}; // from the first connect to the end
};

class CSendReport
{
public:
    // bTerminal: standard error is a terminal nColumns wide and nRows high (0:
    // unknown). nFileSize: the packet file's size, for the fleet's totals.
    // record: the run's JSON record, opened before the report is made.
    CSendReport(const SSendOptions& options, CJsonRecord& record, bool bTerminal, int nColumns, int nRows = 0,
                std::uint64_t nFileSize = 0);

    // The run's image, as every transfer of it will read it: once, before the
    // first connection; strSha256 "" for a run that ended before it knew it
    // ("sha256": null). With the digest expected of the image and its source,
    // when one was.
    void RunStart(const std::string& strFile, std::uint64_t nSize, const std::string& strSha256,
                  const std::string& strExpectedSha256, const std::string& strExpectedFrom);
    // What earlier records rescued, carried into this one right after start.
    void Carried(const std::string& strAddress, const std::string& strRun);
    // The address leaves the queue (or its wait before another attempt) and
    // starts connecting.
    void Started(std::size_t nRow, unsigned nAttempt = 1);
    // Its transfer has entered ePhase; progress is the transfer's snapshot at
    // that moment (the channel once sending, the size once the end has gone).
    void Phase(std::size_t nRow, ETransferPhase ePhase, const STransferProgress& progress);
    // Percent and bytes both from what the MCU took of the file (the
    // snapshot's Taken()), so they agree and end at the file's size.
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
    // The JSON summary and the totals line; nExit is the run's status,
    // strNote what the totals line adds (a signal after the end, a record
    // that is incomplete), "" for nothing. strWhy: why a run ended before its
    // first address, for the summary's "message".
    void SummaryTotals(const std::vector<SSendOutcome>& outcomes, int nExit, const std::string& strNote = {},
                       const std::string& strWhy = {});

    CJsonRecord& Record() { return m_record; }

private:
    // What the board does not show of an address.
    struct SRowNotes
    {
        int nJsonPercent = -1;
        int nPrintedDecade = 0;
        unsigned nAttempt = 1;
    };

    void Json(std::size_t nRow, const char* pszEvent, QJsonObject fields = {});
    // Every event, the run's own (no address) among them.
    void WriteEvent(const char* pszEvent, QJsonObject fields);
    void Touch();
    // Draws the board, and keeps it moving while an address sends.
    void DrawBoard();
    // A question with the board cleared for it and drawn again after.
    bool Ask(const std::string& strQuestion, bool bPauseClock);

    const SSendOptions& m_options;
    bool m_bPlainProgress;
    CFleetBoard m_board;
    std::vector<SRowNotes> m_notes; // one per board row
    QTimer m_redraw;
    CJsonRecord& m_record;
    std::size_t m_nCarried = 0;
    const std::chrono::steady_clock::time_point m_tRunStarted;
};
