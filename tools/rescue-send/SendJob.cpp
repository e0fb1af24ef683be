#include "SendJob.h"

#include "kit/ErrorText.h"
#include "kit/Terminal.h"
#include "protocol/Messages.h"
#include "transfer/RescueClientSocket.h"

namespace {
// Fine enough for sub-second timeouts; costs nothing next to a transfer.
constexpr int TICK_MS = 25;

std::string OneLine(std::string strText)
{
    for (std::size_t nPos; (nPos = strText.find('\n')) != std::string::npos;)
        strText.replace(nPos, 1, ": ");
    return strText;
}
} // namespace

// The dialog's client socket, plus the one thing a terminal tool must not leave
// to the operator: noticing that the MCU closed the connection without a verdict.
class CTerminalClientSocket final : public CRescueClientSocket
{
public:
    CTerminalClientSocket(const std::string& strFileName, CSendJob& job, IMessageBoxes* pBoxes)
        : CRescueClientSocket(strFileName, &job, pBoxes), m_job(job)
    {
    }

    void OnConnect(int nErrorCode) override
    {
        CRescueClientSocket::OnConnect(nErrorCode);
        m_job.OnConnectDone(nErrorCode);
    }

    void Close() override
    {
        m_job.OnClosing();
        CRescueClientSocket::Close();
        m_job.OnClosedItself();
    }

    void OnClose(int nErrorCode) override { m_job.OnPeerClosed(nErrorCode); }

private:
    CSendJob& m_job;
};

// The boxes of one address's client socket: the texts are its outcomes, and the
// reboot question is answered by the options or the operator at the terminal.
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

CSendJob::CSendJob(const SSendOptions& options, std::size_t nRow, CSendReport& report,
                   std::function<void(bool)> onDone)
    : m_options(options), m_nRow(nRow), m_strAddress(options.addresses.at(nRow)), m_report(report),
      m_onDone(std::move(onDone)), m_pBoxes(std::make_unique<CJobMessageBoxes>(*this))
{
    m_ticker.setInterval(TICK_MS);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] { OnTick(); });
}

CSendJob::~CSendJob()
{
    // The socket holds this job's handle and boxes: it goes first.
    m_pSocket.reset();
}

void CSendJob::Start()
{
    if (m_phase != EPhase::Idle)
        return;
    m_pSocket = std::make_unique<CTerminalClientSocket>(m_options.strFile, *this, m_pBoxes.get());
    m_report.Started(m_nRow);
    EnterPhase(EPhase::Connecting);
    m_ticker.start();
    if (!m_pSocket->Create()) {
        End(EXIT_CONNECTION, GetSystemErrorText(CAsyncSocket::GetLastError()));
        return;
    }
    if (!m_pSocket->Connect(m_strAddress.c_str(), m_options.nPort) &&
        CAsyncSocket::GetLastError() != WSAEWOULDBLOCK)
        End(EXIT_CONNECTION, GetSystemErrorText(CAsyncSocket::GetLastError()));
}

void CSendJob::Fail(int nExit, const std::string& strReason)
{
    End(nExit, strReason);
}

void CSendJob::EnterPhase(EPhase phase)
{
    m_phase = phase;
    m_phaseStarted = SendClockNow();
}

bool CSendJob::HasExpired(const STimeout& timeout) const
{
    return timeout.duration.count() > 0 && SendClockNow() - m_phaseStarted >= timeout.duration;
}

void CSendJob::OnConnectDone(int nErrorCode)
{
    // A socket that closed itself here could not open the packet file: already ended.
    if (m_phase != EPhase::Connecting)
        return;
    if (nErrorCode != 0) {
        End(EXIT_CONNECTION, m_strBoxText.empty() ? GetSystemErrorText(nErrorCode) : m_strBoxText);
        return;
    }
    EnterPhase(EPhase::Announced);
    m_report.Connected(m_nRow);
}

LRESULT CSendJob::WindowProc(UINT nMsg, WPARAM wParam, LPARAM)
{
    if (!m_pSocket)
        return 0;
    if (nMsg == WM_SOCKET_STATE && m_phase == EPhase::Announced && m_pSocket->IsTransferring()) {
        EnterPhase(EPhase::Transferring);
        m_nIdleBytes = m_pSocket->GetBytesSent();
        // The client socket takes its channel only after this notification returns.
        QTimer::singleShot(0, &m_ticker, [this] { ReportGrantOnce(); });
    } else if (nMsg == WM_TRANSFER_PROGRESS && m_phase == EPhase::Transferring) {
        ReportGrantOnce();
        m_report.Progress(m_nRow, static_cast<std::uint32_t>(wParam),
                          std::min(m_pSocket->GetBytesSent(), m_pSocket->GetFileSize()),
                          m_pSocket->GetFileSize());
    }
    return 0;
}

void CSendJob::ReportGrantOnce()
{
    if (m_bGrantReported || !m_pSocket || m_pSocket->IsClosed())
        return;
    if (m_phase != EPhase::Transferring && m_phase != EPhase::AwaitingVerdict)
        return;
    m_bGrantReported = true;
    m_report.Granted(m_nRow, m_pSocket->GetChannel());
}

void CSendJob::CheckSent()
{
    if (m_phase == EPhase::Transferring && m_pSocket->HasSentEndOfFile()) {
        ReportGrantOnce();
        EnterPhase(EPhase::AwaitingVerdict);
        m_report.Sent(m_nRow, m_pSocket->GetFileSize());
    }
}

void CSendJob::OnClosing()
{
    // Still the socket's own channel and state: report what happened before the end.
    ReportGrantOnce();
    CheckSent();
}

void CSendJob::OnClosedItself()
{
    if (m_phase == EPhase::Ending || m_phase == EPhase::Done)
        return; // closed by this job
    const int nStatus = m_pSocket->GetResultStatus();
    if (nStatus < 0) {
        // Without a verdict the client socket closes itself only when the packet
        // file cannot be opened or read; its box said which.
        End(EXIT_FILE, m_strBoxText.empty() ? "Cannot read the file " + m_options.strFile : m_strBoxText);
        return;
    }
    switch (nStatus) {
    case RESULT_SUCCESS:
        m_report.Result(m_nRow, nStatus, "System is rescued successfully.");
        if (m_bRebootAnswer)
            m_report.Rebooted(m_nRow);
        End(EXIT_RESCUED, "rescued");
        break;
    case RESULT_INVALID_CHANNEL:
    case RESULT_INVALID_FILE:
        m_report.Result(m_nRow, nStatus, m_strBoxText);
        End(nStatus == RESULT_INVALID_CHANNEL ? EXIT_INVALID_CHANNEL : EXIT_INVALID_FILE, m_strBoxText);
        break;
    default: {
        const std::string strText = "The MCU answered with result status " + std::to_string(nStatus) + ".";
        m_report.Result(m_nRow, nStatus, strText);
        End(EXIT_RESULT_STATUS, strText);
        break;
    }
    }
}

void CSendJob::OnPeerClosed(int nErrorCode)
{
    if (m_phase != EPhase::Announced && m_phase != EPhase::Transferring && m_phase != EPhase::AwaitingVerdict)
        return;
    std::string strText = "Connection closed by the MCU before its verdict.";
    if (nErrorCode != 0)
        strText += " (" + GetSystemErrorText(nErrorCode) + ")";
    End(EXIT_CONNECTION, strText);
}

int CSendJob::OnMessageBox(const std::string& strText, unsigned nType)
{
    if ((nType & MB_TYPEMASK) != MB_YESNO) {
        if (m_strBoxText.empty())
            m_strBoxText = OneLine(strText);
        return IDOK;
    }
    // The one question: reboot after a success.
    switch (m_options.reboot) {
    case ERebootChoice::Yes:
        m_bRebootAnswer = true;
        break;
    case ERebootChoice::No:
        m_bRebootAnswer = false;
        break;
    case ERebootChoice::Ask:
        // A script's MCU is never rebooted on a guess.
        m_bRebootAnswer = KitIsTerminal(EStdStream::In) && m_report.AskYesNo(m_nRow, strText);
        break;
    }
    return m_bRebootAnswer ? IDYES : IDNO;
}

void CSendJob::OnTick()
{
    switch (m_phase) {
    case EPhase::Connecting:
        if (HasExpired(m_options.connectTimeout))
            End(EXIT_TIMEOUT,
                "Timed out after " + m_options.connectTimeout.strText + " s waiting for the connection.");
        break;
    case EPhase::Announced:
        if (HasExpired(m_options.grantTimeout))
            End(EXIT_TIMEOUT,
                "Timed out after " + m_options.grantTimeout.strText + " s waiting for a channel grant.");
        break;
    case EPhase::Transferring: {
        CheckSent();
        if (m_phase != EPhase::Transferring)
            break;
        const std::uint64_t nBytes = m_pSocket->GetBytesSent();
        if (nBytes != m_nIdleBytes) {
            m_nIdleBytes = nBytes;
            m_phaseStarted = SendClockNow();
        } else if (HasExpired(m_options.idleTimeout)) {
            End(EXIT_TIMEOUT, "The MCU accepted no data for " + m_options.idleTimeout.strText + " s.");
        }
        break;
    }
    case EPhase::AwaitingVerdict:
        if (HasExpired(m_options.verdictTimeout))
            End(EXIT_TIMEOUT,
                "Timed out after " + m_options.verdictTimeout.strText + " s waiting for the MCU's verdict.");
        break;
    case EPhase::Ending:
        if (!m_pSocket || m_pSocket->HasSenderEnded()) {
            m_phase = EPhase::Done;
            m_ticker.stop();
            m_onDone(static_cast<bool>(m_pSocket));
        }
        break;
    case EPhase::Idle:
    case EPhase::Done:
        break;
    }
}

void CSendJob::End(int nExit, std::string strText)
{
    if (m_phase == EPhase::Ending || m_phase == EPhase::Done)
        return;
    m_phase = EPhase::Ending;
    m_outcome = SSendOutcome{nExit, OneLine(std::move(strText))};
    // Stops the sender within one pause; the tick sees it end.
    if (m_pSocket && !m_pSocket->IsClosed())
        m_pSocket->Close();
    m_report.Finished(m_nRow, m_outcome);
    if (!m_ticker.isActive())
        m_ticker.start();
}
