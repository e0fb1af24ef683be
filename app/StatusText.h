#pragma once
// The words of the dialog's status line, apart from any widget: what the client
// socket is doing, with counting times, or how the last transfer ended. Each
// text comes in two forms: the one shown, and the one announced to assistive
// technology, which leaves out the running counters so that a screen reader
// speaks a phase once rather than every second.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "transfer/TransferOutcome.h"
#include "transfer/TransferPhase.h"
#include "transfer/TransferProgress.h"
#include "transfer/Units.h"

// The MCU has taken no data for this long (its acknowledged count has not
// moved, or, where that is unknown, the connection took nothing): the status
// line says so.
constexpr std::chrono::seconds STALL_AFTER{5};

// How long a waiting phase usually takes; past it, the status line adds a
// line of advice (it never gives up on its own: the operator decides).
struct SWaitAdvice
{
    // Connecting and waiting for the grant: an MCU in rescue mode answers at once.
    std::chrono::seconds connect{15};
    // Waiting for the verdict: an MCU writes its flash first.
    std::chrono::seconds verdict{60};
};

enum class EStatusPhase
{
    Idle,            // no transfer yet: the chosen file and its size, if any
    Connecting,      // the connect is under way
    AwaitingGrant,   // MSG_START sent, no channel yet
    Sending,         // the sender streams the file
    Stalled,         // sending or delivering, but the MCU has taken nothing for a while
    Delivering,      // MSG_END handed over; the MCU is still taking the last bytes
    AwaitingVerdict, // the MCU holds everything up to MSG_END, no result yet
    VerdictReceived, // the MCU's result has come; its box may be open
    Ended,           // the outcome says how
};

// What the idle status line shows of the chosen file's digest.
struct SImageDigestView
{
    std::string strSha256; // once taken, lower-case hex
    bool bTaking = false;  // being taken: nDone of nSize bytes
    bool bHeld = false;    // waiting for another opener (the last transfer) to let go
    std::uint64_t nDone = 0;
    std::uint64_t nSize = 0;
    bool bSendWaits = false;      // Send waits for it, to check it against what is published
    std::string strPublishedFrom; // the files that publish one ("SHA256SUMS"); "" for none
    std::optional<bool> matches;  // once both are known
};

struct SStatusView
{
    EStatusPhase ePhase = EStatusPhase::Idle;
    std::string strAddress;                 // dotted decimal
    std::string strFileName;                // the path as entered
    std::optional<std::uint64_t> nIdleSize; // Idle: the chosen file's size, when it can be read
    bool bIdleMissing = false;              // Idle: the chosen file does not exist (worth saying)
    STransferProgress progress;             // Sending, Stalled, Delivering; the file's size for the others
    // Connecting, AwaitingGrant, AwaitingVerdict: in the phase; Stalled: since data was last taken.
    std::chrono::seconds tWaited{0};
    // A waiting phase has gone on past its usual time (SWaitAdvice), or data
    // stalled: the line says what to do.
    bool bAdvise = false;
    // Ended: how. VerdictReceived: tStarted, and tEnded, when the verdict came.
    STransferOutcome outcome;
    int nVerdict = 0; // VerdictReceived: the result status
    // Idle to AwaitingGrant: why the MCU will not see the file's own name
    // (AnnouncedNameNote), or empty.
    std::string strNameNote;
    std::string strNoteName; // the name in strNameNote, which gives way when the text has no other
    // Ended: that the rescue history could not record this transfer, or empty.
    std::string strHistoryNote;
    // Idle: the chosen file's digest and what is published of it.
    SImageDigestView digest;
};

// A running transfer as the status line shows it at `now`, from the transfer's
// own phase (entered at tPhaseEntered), its verdict, and view.progress, which
// must hold its snapshot: the time spent in a waiting phase, the stall
// notice once the connection has taken no data for STALL_AFTER, and advice
// past a phase's usual time.
void ShowRunningTransfer(SStatusView& view, ETransferPhase ePhase,
                         std::chrono::steady_clock::time_point tPhaseEntered,
                         std::optional<std::uint8_t> verdict, std::chrono::steady_clock::time_point now,
                         const SWaitAdvice& advice = {});

struct SStatusText
{
    std::string strShown;
    std::string strAnnounced;
    // The part of strShown that gives way first when the line is too short:
    // the file's name or path, shortened in its middle. Empty when there is none.
    std::size_t nNameAt = 0;
    std::size_t nNameLen = 0;
    // A failure, or a verdict that is not a success: marked beside the text,
    // so that it is not taken for a success at a glance.
    bool bFailed = false;
};

// The system's text for an error code (GetSystemErrorText); tests hand in
// texts of their own, the same on every machine.
using FSystemText = std::function<std::string(int)>;

SStatusText FormatStatus(const SStatusView& view, const FSystemText& systemText = {});

// The shown text made to fit where fits() says it does: the name given way in
// its middle first, down to a few characters at either end, and what is still
// too long cut at its end; an ellipsis marks each cut.
QString FitStatusLine(const SStatusText& text, const std::function<bool(const QString&)>& fits);
// The same for one line nWidth wide as measure() measures it.
QString FitStatusLine(const SStatusText& text, int nWidth, const std::function<int(const QString&)>& measure);

// Whether an outcome is one the operator must not take for a success.
bool IsFailedOutcome(const STransferOutcome& outcome);

// The local wall-clock time, "14:02:09".
std::string FormatClock(std::chrono::system_clock::time_point time);
// The file's name without its folder.
std::string BareFileName(const std::string& strPath);
