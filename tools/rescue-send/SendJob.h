#pragma once
// One address's rescue: the owner of one client socket, with its own message
// boxes, its own timeouts and exactly one outcome.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QTimer>

#include "SendReport.h"
#include "kit/CmdTarget.h"
#include "transfer/ImageRecheck.h"
#include "transfer/TransferPhase.h"

class CFile;
class CRescueClientSocket;
class CJobMessageBoxes;

class CSendJob final : public CCmdTarget
{
public:
    // onDone runs once, when the outcome is known and the sender has ended;
    // its argument says whether the job had been started.
    // image: the run's one open packet file, which every job reads and which
    // outlives them all; recheck: the run's one judge of whether it changed.
    CSendJob(const SSendOptions& options, const CFile& image, CImageRecheck& recheck, std::size_t nRow,
             CSendReport& report, std::function<void(bool bStarted)> onDone);
    // Only once done: a client socket is never destroyed while its sender runs.
    ~CSendJob() override;

    void Start();
    // The tool's own end (a timeout, an interrupt, a file it could not open):
    // the transfer ends with the reason, and this address with the reason's
    // status (for an interrupt, nSignal's). An address that never started
    // ends as not-started when interrupted.
    void Stop(ESendReason eReason, const SSendText& text, int nSignal = 0);
    bool IsDone() const { return m_state == EState::Done; }
    // Its outcome is known: it has ended, or it ends as soon as its sender has.
    bool HasOutcome() const { return m_state == EState::Ending || m_state == EState::Done; }
    const SSendOutcome& GetOutcome() const { return m_outcome; }

    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

private:
    friend class CJobMessageBoxes;

    // The job's own life; where its transfer stands is the client socket's phase.
    enum class EState
    {
        Idle,     // waiting in the queue
        Running,  // the client socket has the transfer
        Ending,   // outcome known, waiting for the sender to end
        Retrying, // the attempt failed before any work began; the next waits its delay
        Done,
    };

    // From the client socket and its message boxes.
    void OnTransferPhase(ETransferPhase ePhase);
    void OnTransferEnded();
    int OnMessageBox(const std::string& strText, unsigned nType);

    void OnTick();
    // The current phase's timeout has run out (none when its duration is 0).
    bool HasExpired(const STimeout& timeout) const;
    // Whether it still has once what the MCU has acknowledged and any input
    // that waits have been taken in: this process may itself have been
    // stopped, its notifications still queued, and the MCU is not to blame
    // for that pause. False also when the transfer moved on meanwhile.
    bool HasExpiredOnSecondLook(const STimeout& timeout);
    // While the MCU takes the file: its acknowledged count read again, the
    // waiting clock reset when it moved, the board told.
    void FollowAcknowledged();
    void End(ESendReason eReason, const SSendText& text);
    // A text that is English only as the system gave it, or a fixed one the
    // catalog has.
    void End(ESendReason eReason, const std::string& strText);
    // Whether this failure may be tried again: only one that cannot be an MCU
    // at work (never a stall, never after the end of the file), with retries left.
    bool MayRetry(ESendReason eReason) const;

    const SSendOptions& m_options;
    const CFile& m_image;
    CImageRecheck& m_recheck;
    const std::size_t m_nRow;
    const std::string m_strAddress;
    CSendReport& m_report;
    std::function<void(bool)> m_onDone;
    std::unique_ptr<CJobMessageBoxes> m_pBoxes;
    std::unique_ptr<CRescueClientSocket> m_pSocket;
    QTimer m_ticker;
    EState m_state = EState::Idle;
    // On the tool's clock, which stands still while the operator is asked
    // something: when the current phase began, or, while sending, when data
    // last moved.
    std::chrono::steady_clock::time_point m_tWaitingSince;
    std::chrono::steady_clock::time_point m_tLastMoved; // the transfer's, as last seen
    std::uint64_t m_nTakenReported = 0;                 // what the board was last told the MCU took
    unsigned m_nTicks = 0;
    int m_nStopSignal = 0; // the signal that stopped it, if one did
    ESendReason m_eStopReason = ESendReason::Interrupted;
    SSendText m_stopText; // for a person as well when the transfer comes back ended by the owner
    // On the real clock, for the record: when the first attempt began.
    std::chrono::steady_clock::time_point m_tStarted;
    bool m_bEverStarted = false;
    unsigned m_nAttempt = 1;
    bool m_bRetry = false; // the ending attempt is followed by another
    QTimer m_retryTimer;
    SSendOutcome m_outcome{EXIT_RESCUED, "", ""};
};
