#include "SendJob.h"

#include <algorithm>

#include "RunImage.h"
#include "kit/ErrorText.h"
#include "kit/KitTypes.h"
#include "kit/Translation.h"
#include "kit/tool/Terminal.h"
#include "protocol/Messages.h"
#include "transfer/RescueClientSocket.h"

namespace {
// Fine enough for sub-second timeouts; costs nothing next to a transfer.
constexpr int TICK_MS = 25;
// What the MCU has acknowledged is read every this many ticks (100 ms).
constexpr unsigned ACK_READ_TICKS = 4;

std::string OneLine(std::string strText)
{
    for (std::size_t nPos; (nPos = strText.find('\n')) != std::string::npos;)
        strText.replace(nPos, 1, ": ");
    return strText;
}

// Doubled before each further retry, so that an MCU still starting its
// service is given more time, up to a minute at most.
std::chrono::milliseconds RetryDelay(std::chrono::milliseconds first, unsigned nAttempt)
{
    const unsigned nDoublings = std::min(nAttempt - 1, 16u);
    return std::min<std::chrono::milliseconds>(first * (1LL << nDoublings), std::chrono::minutes(1));
}

} // namespace

// The boxes of one address's client socket. The outcome, not the boxes, says how
// the transfer ended; the one question is answered by the options or the
// operator at the terminal.
class CJobMessageBoxes final : public IMessageBoxes
{
public:
    explicit CJobMessageBoxes(CSendJob& job) : m_job(job) {}
    int MessageBox(const std::string& strText, const std::string&, unsigned nType) override
    {
        return m_job.OnMessageBox(strText, nType);
    }

private:
    CSendJob& m_job;
};

CSendJob::CSendJob(const SSendOptions& options, const CFile& image, CImageRecheck& recheck, std::size_t nRow,
                   CSendReport& report, std::function<void(bool)> onDone)
    : m_options(options), m_image(image), m_recheck(recheck), m_nRow(nRow),
      m_strAddress(options.addresses.at(nRow)), m_report(report), m_onDone(std::move(onDone)),
      m_pBoxes(std::make_unique<CJobMessageBoxes>(*this))
{
    m_ticker.setInterval(TICK_MS);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] { OnTick(); });
    m_retryTimer.setSingleShot(true);
    QObject::connect(&m_retryTimer, &QTimer::timeout, [this] {
        if (m_state != EState::Retrying)
            return;
        ++m_nAttempt;
        m_state = EState::Idle;
        Start();
    });
}

CSendJob::~CSendJob()
{
    // The socket holds this job's handle and boxes: it goes first.
    m_pSocket.reset();
}

void CSendJob::Start()
{
    if (m_state != EState::Idle)
        return;
    m_pSocket = std::make_unique<CRescueClientSocket>(m_options.strFile, this, m_pBoxes.get());
    m_pSocket->UseSharedImage(m_image, &m_recheck);
    if (!m_bEverStarted) {
        m_bEverStarted = true;
        m_tStarted = std::chrono::steady_clock::now();
    }
    m_report.Started(m_nRow, m_nAttempt);
    m_state = EState::Running;
    m_tWaitingSince = SendClockNow();
    m_ticker.start();
    if (!m_pSocket->Create()) {
        End(ESendReason::ConnectFailed, GetSystemErrorText(CAsyncSocket::GetLastError()));
        return;
    }
    if (!m_pSocket->Connect(m_strAddress.c_str(), m_options.nPort) &&
        CAsyncSocket::GetLastError() != WSAEWOULDBLOCK)
        End(ESendReason::ConnectFailed, GetSystemErrorText(CAsyncSocket::GetLastError()));
}

void CSendJob::Stop(ESendReason eReason, const SSendText& text, int nSignal)
{
    if (m_state == EState::Ending || m_state == EState::Done)
        return;
    m_retryTimer.stop();
    // The MCU's verdict is in and the socket is about to end with it: a
    // rescued MCU stays rescued, whatever stops the run now.
    if (m_pSocket && m_pSocket->GetVerdict().has_value())
        return;
    m_nStopSignal = nSignal;
    // Never begun: an interrupt's or a deadline's addresses read apart from
    // those it cut.
    if (m_state == EState::Idle &&
        (eReason == ESendReason::Interrupted || eReason == ESendReason::Deadline)) {
        if (eReason == ESendReason::Interrupted) {
            SSendText notStarted =
                SendText(QT_TRANSLATE_NOOP("RescueSend", "not started: %1"), {text.strEnglish});
            notStarted.strHuman = KitSay(KitTranslate("RescueSend", "not started: %1"), {text.strHuman});
            End(ESendReason::NotStarted, notStarted);
        } else {
            End(eReason, SendText(QT_TRANSLATE_NOOP("RescueSend", "not started before the deadline of %1 s"),
                                  {m_options.deadline.strText}));
        }
        return;
    }
    m_eStopReason = eReason;
    m_stopText = text;
    // The outcome comes back through WM_TRANSFER_ENDED; a job whose socket
    // never got as far as connecting ends here.
    if (m_pSocket)
        m_pSocket->EndTransfer(ETransferOutcome::EndedByOwner, text.strEnglish);
    End(eReason, text);
}

bool CSendJob::HasExpired(const STimeout& timeout) const
{
    return timeout.duration.count() > 0 && SendClockNow() - m_tWaitingSince >= timeout.duration;
}

bool CSendJob::HasExpiredOnSecondLook(const STimeout& timeout)
{
    if (!HasExpired(timeout))
        return false;
    const ETransferPhase ePhase = m_pSocket->GetPhase();
    m_pSocket->ReadAcknowledged();
    m_pSocket->HandleWaitingInput();
    if (m_state != EState::Running || !m_pSocket || m_pSocket->GetPhase() != ePhase)
        return false;
    FollowAcknowledged();
    return HasExpired(timeout);
}

void CSendJob::FollowAcknowledged()
{
    const STransferProgress progress = m_pSocket->GetProgress();
    if (progress.tLastMoved != m_tLastMoved) {
        m_tLastMoved = progress.tLastMoved;
        m_tWaitingSince = SendClockNow();
    }
    if (progress.Taken() != m_nTakenReported) {
        m_nTakenReported = progress.Taken();
        m_report.Progress(m_nRow, progress);
    }
}

LRESULT CSendJob::WindowProc(UINT nMsg, WPARAM wParam, LPARAM)
{
    if (!m_pSocket)
        return 0;
    if (nMsg == WM_TRANSFER_ENDED)
        OnTransferEnded();
    else if (nMsg == WM_TRANSFER_PHASE)
        OnTransferPhase(static_cast<ETransferPhase>(wParam));
    else if (nMsg == WM_TRANSFER_PROGRESS && m_state == EState::Running) {
        const STransferProgress progress = m_pSocket->GetProgress();
        m_nTakenReported = progress.Taken();
        m_report.Progress(m_nRow, progress);
    }
    return 0;
}

void CSendJob::OnTransferPhase(ETransferPhase ePhase)
{
    m_tWaitingSince = SendClockNow();
    if (m_state != EState::Running)
        return;
    // Announced once true: at "sending" the channel is stored, at "awaiting the
    // verdict" the end message has gone.
    const STransferProgress progress = m_pSocket->GetProgress();
    m_tLastMoved = progress.tLastMoved;
    // What the MCU took by now comes first: "delivered" follows its 100 %.
    if (ePhase != ETransferPhase::Ended && progress.Taken() != m_nTakenReported) {
        m_nTakenReported = progress.Taken();
        m_report.Progress(m_nRow, progress);
    }
    m_report.Phase(m_nRow, ePhase, progress);
}

void CSendJob::OnTransferEnded()
{
    if (m_state == EState::Ending || m_state == EState::Done)
        return;

    const STransferOutcome& outcome = m_pSocket->GetOutcome();
    const ESendReason eReason = SendReasonOf(outcome, m_eStopReason);
    switch (outcome.eKind) {
    case ETransferOutcome::Rescued:
        m_report.Result(m_nRow, RESULT_SUCCESS, "System is rescued successfully.");
        if (outcome.eReboot == ERebootRequest::Sent)
            m_report.Rebooted(m_nRow);
        End(eReason, QT_TRANSLATE_NOOP("RescueSend", "rescued"));
        break;
    case ETransferOutcome::InvalidChannel:
        m_report.Result(m_nRow, RESULT_INVALID_CHANNEL, "Invalid channel number!");
        End(eReason, QT_TRANSLATE_NOOP("RescueSend", "Invalid channel number!"));
        break;
    case ETransferOutcome::InvalidFile:
        m_report.Result(m_nRow, RESULT_INVALID_FILE, "The packet file is invalid!");
        End(eReason, QT_TRANSLATE_NOOP("RescueSend", "The packet file is invalid!"));
        break;
    case ETransferOutcome::OtherStatus: {
        const SSendText text =
            SendText(QT_TRANSLATE_NOOP("RescueSend", "The MCU answered with result status %1."),
                     {std::to_string(outcome.nCode)});
        m_report.Result(m_nRow, outcome.nCode, text.strEnglish);
        End(eReason, text);
        break;
    }
    case ETransferOutcome::ConnectFailed:
        End(eReason, GetSystemErrorText(outcome.nCode));
        break;
    case ETransferOutcome::ConnectionLost:
        if (outcome.nCode != 0)
            End(eReason, SendText(QT_TRANSLATE_NOOP("RescueSend",
                                                    "Connection closed by the MCU before its verdict. (%1)"),
                                  {GetSystemErrorClause(outcome.nCode)}));
        else
            End(eReason, QT_TRANSLATE_NOOP("RescueSend", "Connection closed by the MCU before its verdict."));
        break;
    case ETransferOutcome::FileOpenFailed:
        End(eReason,
            SendText(QT_TRANSLATE_NOOP("RescueSend", "Cannot open the file %1"), {m_options.strFile}));
        break;
    case ETransferOutcome::ImageChanged:
        End(eReason, ImageChangedText(m_options.strFile));
        break;
    case ETransferOutcome::FileReadFailed:
        if (outcome.nCode != 0)
            End(eReason, SendText(QT_TRANSLATE_NOOP("RescueSend", "Cannot read the file %1: %2"),
                                  {m_options.strFile, GetSystemErrorText(outcome.nCode)}));
        else
            End(eReason,
                SendText(QT_TRANSLATE_NOOP(
                             "RescueSend",
                             "Cannot read the file %1: The file is shorter than when it was opened."),
                         {m_options.strFile}));
        break;
    case ETransferOutcome::EndedByOwner:
    case ETransferOutcome::None:
        End(eReason, outcome.strText == m_stopText.strEnglish ? m_stopText : SendTextAsIs(outcome.strText));
        break;
    }
}

int CSendJob::OnMessageBox(const std::string& strText, unsigned nType)
{
    if ((nType & MB_TYPEMASK) != MB_YESNO)
        return IDOK;
    // The one question: reboot after a success.
    switch (m_options.reboot) {
    case ERebootChoice::Yes:
        return IDYES;
    case ERebootChoice::No:
        return IDNO;
    case ERebootChoice::Ask:
        // A script's MCU is never rebooted on a guess.
        return KitIsTerminal(EStdStream::In) && m_report.AskYesNo(m_nRow, strText) ? IDYES : IDNO;
    }
    return IDNO;
}

void CSendJob::OnTick()
{
    if (m_state == EState::Ending) {
        // Waited for without blocking: the other addresses go on meanwhile.
        if (!m_pSocket || m_pSocket->HasSenderEnded()) {
            m_ticker.stop();
            const bool bStarted = m_bEverStarted;
            // One process may run thousands of transfers: what an ended one
            // holds (its connection, its descriptor of the file, its buffers)
            // goes now, not at exit.
            m_pSocket.reset();
            if (m_bRetry) {
                // Its slot stays taken: the retry is this address's, not another's turn.
                m_bRetry = false;
                m_state = EState::Retrying;
                m_retryTimer.start(RetryDelay(m_options.retryDelay.duration, m_nAttempt));
                return;
            }
            m_state = EState::Done;
            m_onDone(bStarted);
        }
        return;
    }
    if (m_state != EState::Running)
        return;
    switch (m_pSocket->GetPhase()) {
    case ETransferPhase::Connecting:
        // Nothing to take in first: a connect that completed while this
        // process was stopped is the watch's to report, and it has no input.
        if (HasExpired(m_options.connectTimeout))
            Stop(ESendReason::ConnectTimeout,
                 SendText(QT_TRANSLATE_NOOP("RescueSend", "Timed out after %1 s waiting for the connection."),
                          {m_options.connectTimeout.strText}));
        break;
    case ETransferPhase::AwaitingGrant:
        if (HasExpiredOnSecondLook(m_options.grantTimeout))
            Stop(
                ESendReason::GrantTimeout,
                SendText(QT_TRANSLATE_NOOP("RescueSend", "Timed out after %1 s waiting for a channel grant."),
                         {m_options.grantTimeout.strText}));
        break;
    case ETransferPhase::Sending:
    case ETransferPhase::Delivering:
        // Counted from the last movement of what the MCU acknowledged (what
        // the connection took, where that is unknown), as the tool's clock
        // saw it. A window that stays shut until the end is a stall, never
        // a verdict that is late.
        if (m_pSocket->GetPhase() == ETransferPhase::Sending && ++m_nTicks % ACK_READ_TICKS == 0)
            m_pSocket->ReadAcknowledged();
        if (m_state != EState::Running || !m_pSocket)
            break;
        FollowAcknowledged();
        if (HasExpiredOnSecondLook(m_options.idleTimeout))
            Stop(ESendReason::IdleTimeout,
                 SendText(QT_TRANSLATE_NOOP("RescueSend", "The MCU accepted no data for %1 s."),
                          {m_options.idleTimeout.strText}));
        break;
    case ETransferPhase::AwaitingVerdict:
        // Counted from "delivered": the MCU holds the whole file.
        if (HasExpiredOnSecondLook(m_options.verdictTimeout))
            Stop(ESendReason::VerdictTimeout,
                 SendText(
                     QT_TRANSLATE_NOOP("RescueSend", "Timed out after %1 s waiting for the MCU's verdict."),
                     {m_options.verdictTimeout.strText}));
        break;
    case ETransferPhase::VerdictReceived:
    case ETransferPhase::Ended:
        break;
    }
}

bool CSendJob::MayRetry(ESendReason eReason) const
{
    if (m_nAttempt > m_options.nRetries)
        return false;
    switch (SendReasonRowOf(eReason).eRetry) {
    case ESendRetry::Yes:
        return true;
    case ESendRetry::BeforeTheEnd:
        // Once the end of the file has gone, the MCU has the image: what
        // follows is its own work, and a second image would start it over.
        return !(m_pSocket && m_pSocket->GetProgress().bEndSent);
    case ESendRetry::No:
        return false;
    }
    return false;
}

void CSendJob::End(ESendReason eReason, const std::string& strText)
{
    End(eReason, SSendText{strText, KitTranslate("RescueSend", strText.c_str())});
}

void CSendJob::End(ESendReason eReason, const SSendText& text)
{
    if (m_state == EState::Ending || m_state == EState::Done)
        return;
    m_state = EState::Ending;
    m_outcome = SSendOutcome{SendReasonExit(eReason, m_nStopSignal), OneLine(text.strEnglish),
                             OneLine(text.strHuman)};
    m_outcome.eReason = eReason;
    m_outcome.nAttempt = m_nAttempt;
    if (m_bEverStarted)
        m_outcome.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - m_tStarted);
    if (m_pSocket) {
        const STransferProgress progress = m_pSocket->GetProgress();
        m_outcome.nBytes = progress.Taken();
        m_outcome.nHanded = progress.nPayloadSent;
        m_outcome.nAcked = progress.nPayloadAcked;
        m_outcome.bRebooted = m_pSocket->GetOutcome().eReboot == ERebootRequest::Sent;
    }
    if (MayRetry(eReason)) {
        m_bRetry = true;
        QTimer::singleShot(0, &m_ticker, [this] {
            if (m_pSocket && m_pSocket->IsOpen())
                m_pSocket->Close();
        });
        m_report.Retrying(m_nRow, m_outcome, RetryDelay(m_options.retryDelay.duration, m_nAttempt));
        if (!m_ticker.isActive())
            m_ticker.start();
        return;
    }
    // A socket left open (a failed connect, a lost connection) is closed once
    // its own handler has returned; that stops the sender within one pause,
    // and the tick sees it end.
    QTimer::singleShot(0, &m_ticker, [this] {
        if (m_pSocket && m_pSocket->IsOpen())
            m_pSocket->Close();
    });
    m_report.Finished(m_nRow, m_outcome);
    if (!m_ticker.isActive())
        m_ticker.start();
}
