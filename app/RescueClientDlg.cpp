#include "app/RescueClientDlg.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "app/AboutDlg.h"
#include "app/CommandMenu.h"
#include "app/FindMcuDlg.h"
#include "app/ImageChecksum.h"
#include "app/RescueHistory.h"
#include "app/RescueHistoryDlg.h"
#include "app/RescueSettings.h"
#include "app/SendTarget.h"
#include "app/StatusLine.h"
#include "app/TransferRecord.h"
#include "app/dialogkit/DataExchange.h"
#include "app/dialogkit/FileDialog.h"
#include "app/dialogkit/IPAddressCtrl.h"
#include "kit/ErrorText.h"
#include "kit/File.h"
#include "kit/IPv4Text.h"
#include "kit/UnicodeText.h"
#include "kit/desktop/DesktopNotice.h"
#include "kit/desktop/SleepInhibitor.h"
#include "resources/Templates.h"
#include "transfer/RescueClientSocket.h"
#include "transfer/StopOrAbandon.h"

namespace {
// The boxes' texts in English, the catalogs' source; shown translated (Tr).
const char TERMINATE_QUESTION[] = QT_TRANSLATE_NOOP(
    "CRescueClientDlg", "The ZentroMax packet file is transfering,\ndo you really want to terminate it?");
const char CONNECTION_LOST[] = QT_TRANSLATE_NOOP("CRescueClientDlg", "The connection to the MCU was lost.");
const char CONNECTION_LOST_NEXT[] = QT_TRANSLATE_NOOP(
    "CRescueClientDlg", "Check the cable and that the MCU is on, then press Send to try again.");
// The outcome's reason, which owners read; never shown as it stands.
const char STOPPED_BY_OPERATOR[] = "stopped by the operator";

std::string Tr(const char* pszSource)
{
    return KitUtf8FromQString(CRescueClientDlg::tr(pszSource));
}

// The status line's counters tick in whole seconds; a quarter second keeps
// the rate and the bar's neighbour in step without redrawing for every slice.
constexpr std::chrono::milliseconds STATUS_TICK{250};

// A status the client socket's own boxes do not know: said as what it is, no success.
std::string UnknownStatusText(int nStatus)
{
    return KitUtf8FromQString(CRescueClientDlg::tr("The MCU answered with result status %1, which this "
                                                   "program does not know.\nThe rescue is not confirmed.")
                                  .arg(nStatus));
}

} // namespace

CRescueClientDlg::CRescueClientDlg(QWidget* pParent, IMessageBoxes* pBoxes, CRescueSettings* pSettings)
    : QDialog(pParent), m_hIcon(LoadIconResource(IDR_MAINFRAME)), m_nPort(RESCUE_PORT),
      m_pBoxes(pBoxes ? pBoxes : AfxGetMessageBoxes()), m_pSettings(pSettings)
{
    m_items = CDialogTemplate::Create(this, g_mainDialog);
    // A caption with the window menu and a close box; no resizing, no
    // minimise or maximise. Without a parent it has its own task bar entry.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    // A file dropped on the name box fills it like one dropped anywhere else,
    // instead of being pasted in as a URL.
    GetDlgItem(IDC_FILENAME)->setAcceptDrops(false);

    // Names for accessibility tools; the labels name their fields as buddies too.
    GetDlgItem(IDC_FILENAME)->setAccessibleName(tr("Packet file name"));
    GetDlgItem(IDC_PROGRESS)->setAccessibleName(tr("Transfer progress"));
    m_pStatus = new CStatusLine(static_cast<QLabel*>(GetDlgItem(IDC_STATUS)));
    m_items[IDC_STATUS] = m_pStatus;
    m_items[IDC_STATUSMARK] = m_pStatus->GetMark();
    m_pInhibitor = new CSleepInhibitor(this);
    m_pNotice = new CDesktopNotice(this);
    m_statusTimer.setInterval(STATUS_TICK);
    connect(&m_statusTimer, &QTimer::timeout, this, [this] {
        // Once a tick, what the MCU has taken: the status line tells that,
        // the bar what was handed over.
        if (m_pSocket)
            m_pSocket->ReadAcknowledged();
        UpdateStatus();
    });
    // Once a file is chosen, the idle status line shows its size, and its
    // digest once the background has taken it.
    m_pChecksum = new CImageChecksum(this);
    connect(m_pChecksum, &CImageChecksum::changed, this, &CRescueClientDlg::UpdateStatus);
    connect(m_pChecksum, &CImageChecksum::sendMayGo, this, &CRescueClientDlg::SendChecked);
    connect(m_pChecksum, &CImageChecksum::sendRefused, this, &CRescueClientDlg::RefuseSend);
    auto* pFileName = static_cast<QLineEdit*>(GetDlgItem(IDC_FILENAME));
    connect(pFileName, &QLineEdit::textChanged, this, [this](const QString& strText) {
        m_pChecksum->Choose(KitUtf8FromQString(strText));
        UpdateStatus();
    });
    connect(pFileName, &QLineEdit::textEdited, this, [this] {
        m_bNameTyped = true;
        ForgetOutcome();
    });

    connect(static_cast<QPushButton*>(GetDlgItem(IDC_BROWSE)), &QPushButton::clicked, this,
            &CRescueClientDlg::OnBrowseClicked);
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_SEND)), &QPushButton::clicked, this,
            &CRescueClientDlg::OnSendClicked);
    connect(static_cast<QPushButton*>(GetDlgItem(IDCANCEL)), &QPushButton::clicked, this,
            &CRescueClientDlg::OnCloseClicked);
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_FIND)), &QPushButton::clicked, this,
            &CRescueClientDlg::OnFindMcus);
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_MORE)), &QPushButton::clicked, this, [this] {
        const QWidget* pMore = GetDlgItem(IDC_MORE);
        OpenCommands(pMore->mapToGlobal(QPoint(0, pMore->height())));
    });
}

CRescueClientDlg::~CRescueClientDlg()
{
    m_bDestroying = true;
    // Only when the dialog goes without its Close does this stop a sender.
    const bool bSenderEnded = StopOrAbandon(m_pSocket);
    RecordTransfer(bSenderEnded);
    if (bSenderEnded)
        m_pSocket.reset();
}

const CRescueClientSocket* CRescueClientDlg::GetSocket() const
{
    return m_pSocket.get();
}

QWidget* CRescueClientDlg::GetDlgItem(int nID) const
{
    const auto it = m_items.find(nID);
    return it == m_items.end() ? nullptr : it->second;
}

bool CRescueClientDlg::UpdateData(bool bSaveAndValidate)
{
    CDataExchange dx(m_items, bSaveAndValidate);
    DoDataExchange(&dx);
    return true;
}

void CRescueClientDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_IPAddress(pDX, IDC_IPADDRESS, m_dwIPAddress);
    DDX_Text(pDX, IDC_FILENAME, m_strFileName);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
}

void CRescueClientDlg::setVisible(bool bVisible)
{
    // The first showing initialises the dialog, before anything is drawn.
    bool bDefaultFocus = false;
    if (bVisible && !m_bInitialized) {
        m_bInitialized = true;
        bDefaultFocus = OnInitDialog();
    }
    QDialog::setVisible(bVisible);
    if (bDefaultFocus)
        CDialogTemplate::SetDefaultFocus(g_mainDialog, m_items);
}

bool CRescueClientDlg::OnInitDialog()
{
    UpdateData(false); // the base initialisation; binds the progress bar

    if (m_pSettings)
        m_pRecorder = std::make_unique<CTransferRecorder>(m_pSettings->GetHistoryPath(), m_last,
                                                          [this](bool bWritten) { OnRecorded(bWritten); });
    m_pMenu = new CCommandMenu(this, m_pRecorder != nullptr);
    setWindowIcon(m_hIcon);
    m_progress.SetRange(0, static_cast<int>(PROGRESS_SCALE));

    if (m_pSettings) {
        m_dwIPAddress = m_pSettings->GetAddress();
        m_strFileName = m_pSettings->GetFileName();
    }
    // A file named on the command line that does not exist is said at once,
    // on the status line, rather than at Send.
    if (!m_strInitialFileName.empty())
        m_strFileName = m_strInitialFileName;
    UpdateData(false);
    UpdateInputs();
    UpdateStatus();
    return true;
}

void CRescueClientDlg::OnSysCommand(UINT nID, LPARAM)
{
    switch (nID & 0xFFF0) {
    case IDM_ABOUTBOX: {
        CAboutDlg dlgAbout(this);
        dlgAbout.exec();
        break;
    }
    case IDM_STOPTRANSFER:
        OnStopTransfer();
        break;
    case IDM_COPYDETAILS:
        OnCopyDetails();
        break;
    case IDM_COPYSHA256:
        OnCopySha256();
        break;
    case IDM_FINDMCUS:
        OnFindMcus();
        break;
    case IDM_HISTORY:
        OnHistory();
        break;
    default:
        break;
    }
}

void CRescueClientDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // The Menu key comes as a context menu event of its own; Shift+F10, the
    // other keyboard way to a context menu, does not everywhere. The controls
    // pass it on, having no use for it.
    if (pEvent->key() == Qt::Key_F10 && pEvent->modifiers() == Qt::ShiftModifier) {
        const QWidget* pFocus = focusWidget();
        const QPoint pos = pFocus ? pFocus->mapTo(this, pFocus->rect().center()) : rect().center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, pos, mapToGlobal(pos));
        contextMenuEvent(&menuEvent);
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CRescueClientDlg::contextMenuEvent(QContextMenuEvent* pEvent)
{
    OpenCommands(pEvent->globalPos());
}

void CRescueClientDlg::OpenCommands(const QPoint& posGlobal)
{
    if (!m_pMenu)
        return;
    if (const unsigned nCommand =
            m_pMenu->Choose(posGlobal, IsSocketActive() || IsSendWaiting(), !m_last.strAddress.empty(),
                            !m_pChecksum->GetSha256().empty()))
        OnSysCommand(nCommand, 0);
}

void CRescueClientDlg::dragEnterEvent(QDragEnterEvent* pEvent)
{
    if (!IsSocketActive() && !IsSendWaiting() && !DroppedLocalFile(pEvent->mimeData()).isEmpty())
        pEvent->acceptProposedAction();
}

void CRescueClientDlg::dropEvent(QDropEvent* pEvent)
{
    const QString strFile = DroppedLocalFile(pEvent->mimeData());
    if (strFile.isEmpty() || IsSocketActive() || IsSendWaiting())
        return;
    UpdateData(true);
    m_strFileName = KitUtf8FromQString(strFile);
    m_bNameTyped = false;
    ForgetOutcome();
    UpdateData(false);
    pEvent->acceptProposedAction();
}

LRESULT CRescueClientDlg::WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    if (m_bDestroying)
        return 0;
    switch (nMsg) {
    case WM_SOCKET_STATE:
        return OnSocketState(wParam, lParam);
    case WM_TRANSFER_PROGRESS:
        return OnTransferProgress(wParam, lParam);
    case WM_TRANSFER_ENDED:
        return OnTransferEnded(wParam, lParam);
    case WM_TRANSFER_PHASE:
        return OnTransferPhase(wParam, lParam);
    default:
        return 0;
    }
}

LRESULT CRescueClientDlg::OnSocketState(WPARAM, LPARAM)
{
    const bool bEnable = !m_pSocket || !m_pSocket->IsTransferring();
    GetDlgItem(IDC_SEND)->setEnabled(bEnable);
    if (bEnable)
        m_progress.SetPos(0);
    UpdateInputs();
    if (bEnable && m_pSocket && m_pSocket->HasEnded())
        FocusAfterEnd(m_pSocket->GetOutcome().eKind);
    emit socketStateChanged();
    return 0;
}

void CRescueClientDlg::NoticeIfInBackground()
{
    if (m_bNoticeDecided || !m_pSocket)
        return;
    m_bNoticeDecided = true;
    const auto ran = std::chrono::system_clock::now() - m_pSocket->GetOutcome().tStarted;
    if (ran <= m_longTransfer || isActiveWindow() || !m_pNotice)
        return;
    // What the status line says now, before the box that follows takes the
    // foreground (its own activation would hide that the operator was away).
    const SStatusText text = FormatStatus(CurrentStatus());
    m_pNotice->Show(windowTitle(), KitQStringFromUtf8(text.strShown), text.bFailed);
    QApplication::alert(this);
}

void CRescueClientDlg::FocusAfterEnd(ETransferOutcome eKind)
{
    // Send was pressed, then disabled, so the focus went on to Close: left
    // there, the Enter that is meant to try again would end the program.
    const int nID = eKind == ETransferOutcome::Rescued ? IDCANCEL : IDC_SEND;
    GetDlgItem(nID)->setFocus(Qt::OtherFocusReason);
}

LRESULT CRescueClientDlg::OnTransferProgress(WPARAM wParam, LPARAM)
{
    m_progress.SetPos(static_cast<int>(std::min<WPARAM>(wParam, PROGRESS_SCALE)));
    return 0;
}

LRESULT CRescueClientDlg::OnTransferPhase(WPARAM wParam, LPARAM)
{
    if (!m_pSocket)
        return 0;
    const auto ePhase = static_cast<ETransferPhase>(wParam);
    if (ePhase == ETransferPhase::VerdictReceived) {
        // The transfer ended when its verdict came; its box may stay open for
        // as long as the operator likes.
        m_last.tVerdict = std::chrono::system_clock::now();
        UpdateStatus();
        NoticeIfInBackground();
    }
    if (ePhase == ETransferPhase::Ended) {
        // Kept apart from the socket: the status line and "Copy details" still
        // need them once the socket has been discarded.
        m_last.outcome = m_pSocket->GetOutcome();
        m_last.progress = m_pSocket->GetProgress();
        if (m_last.tVerdict != std::chrono::system_clock::time_point{})
            m_last.outcome.tEnded = m_last.tVerdict;
        m_last.bSentPending = true;
        m_bShowOutcome = true;
        NoticeIfInBackground();
        // Recorded a moment later: what this Send still adds to the outcome
        // (a connect's system code) and the sender's hash come first.
        if (m_bConnectAttempted && m_pRecorder && m_pSettings->IsHistoryRecording())
            m_pRecorder->Await(m_pSocket.get());
    }
    // At once, not at the next tick: a verdict or a failure is on the status
    // line before its box opens, and a question of ours that no longer applies
    // has gone.
    UpdateInputs();
    UpdateStatus();
    if (ePhase == ETransferPhase::VerdictReceived || ePhase == ETransferPhase::Ended)
        CloseQuestion();
    return 0;
}

LRESULT CRescueClientDlg::OnTransferEnded(WPARAM, LPARAM)
{
    if (!m_pSocket)
        return 0;
    switch (m_last.outcome.eKind) {
    case ETransferOutcome::ConnectionLost: {
        // The MCU closed or reset the connection, or TCP gave it up, before its
        // verdict: nothing more can come of this transfer. Stopped first, so
        // that the sender sends no end message while the operator reads.
        m_pSocket->Close();
        std::string strText = Tr(CONNECTION_LOST);
        if (m_last.outcome.nCode != 0)
            strText += "\n" + GetSystemErrorText(m_last.outcome.nCode);
        AfxMessageBox(strText + "\n" + Tr(CONNECTION_LOST_NEXT), MB_OK | MB_ICONEXCLAMATION | MB_UNASKED,
                      m_pBoxes);
        break;
    }
    case ETransferOutcome::OtherStatus:
        // The client socket shows no box for a status it does not know; left
        // at that, the end would pass for a success. Closed first, as it
        // would be once this returns.
        m_pSocket->Close();
        AfxMessageBox(UnknownStatusText(m_last.outcome.nCode), MB_OK | MB_ICONWARNING | MB_UNASKED, m_pBoxes);
        break;
    default:
        break;
    }
    return 0;
}

void CRescueClientDlg::OnBrowseClicked()
{
    UpdateData(true);
    CFileDialog dlgFile(this, KitQStringFromUtf8(m_strFileName));
    if (dlgFile.exec() != QDialog::Accepted || dlgFile.GetPathName().isEmpty())
        return;
    m_strFileName = KitUtf8FromQString(dlgFile.GetPathName());
    m_bNameTyped = false;
    ForgetOutcome();
    UpdateData(false);
}

void CRescueClientDlg::ForgetOutcome()
{
    m_bShowOutcome = false;
    UpdateStatus();
}

void CRescueClientDlg::OnSendClicked()
{
    UpdateData(true);
    if (m_pSettings)
        m_pSettings->SaveTarget(m_dwIPAddress, m_strFileName);
    // The previous client socket goes first: it still holds the file.
    const bool bSenderEnded = StopOrAbandon(m_pSocket);
    RecordTransfer(bSenderEnded);
    if (bSenderEnded)
        m_pSocket.reset();
    m_bConnectAttempted = false;
    m_bNoticeDecided = false;
    if (m_pRecorder)
        m_pRecorder->ClearNote();
    // From here the status line tells of this Send, not of the last one: the
    // file as it is now, under any box about it.
    m_bNameTyped = false;
    ForgetOutcome();
    if (!CheckSendTarget(*static_cast<CIPAddressCtrl*>(GetDlgItem(IDC_IPADDRESS)), *GetDlgItem(IDC_FILENAME),
                         m_dwIPAddress, m_strFileName, m_pBoxes))
        return;
    switch (m_pChecksum->BeforeSend(m_strFileName)) {
    case CImageChecksum::EGate::Wait:
        // Until the digest is done: Stop transfer and Close cancel the wait.
        GetDlgItem(IDC_SEND)->setEnabled(false);
        UpdateInputs();
        return;
    case CImageChecksum::EGate::Refuse:
        RefuseSend();
        return;
    case CImageChecksum::EGate::Go:
        break;
    }
    SendChecked();
}

bool CRescueClientDlg::IsSendWaiting() const
{
    return m_pChecksum && m_pChecksum->IsSendWaiting();
}

void CRescueClientDlg::RefuseSend()
{
    GetDlgItem(IDC_SEND)->setEnabled(true);
    UpdateInputs();
    const CImageChecksum::SRefusal& refusal = m_pChecksum->GetRefusal();
    const QString strFile = KitQStringFromUtf8(m_strFileName);
    QString strText;
    if (refusal.nError != 0)
        strText = tr("Cannot take the SHA-256 of the packet file %1 to check it against the published "
                     "checksum (%2): %3\nNothing was sent.")
                      .arg(strFile, KitQStringFromUtf8(refusal.strFrom),
                           KitQStringFromUtf8(GetSystemErrorText(refusal.nError)));
    else if (!refusal.strUnreadable.empty())
        strText = tr("The checksum file %1 holds no SHA-256 of the packet file %2, or cannot be read.\n"
                     "Nothing was sent.")
                      .arg(KitQStringFromUtf8(refusal.strUnreadable), strFile);
    else
        strText = tr("The packet file %1 does not match its published checksum (%2).\n"
                     "SHA-256 of the file: %3\nPublished SHA-256: %4\nNothing was sent.")
                      .arg(strFile, KitQStringFromUtf8(refusal.strFrom),
                           KitQStringFromUtf8(refusal.strActual), KitQStringFromUtf8(refusal.strExpected));
    AfxMessageBox(KitUtf8FromQString(strText), MB_OK | MB_ICONHAND, m_pBoxes);
    GetDlgItem(IDC_FILENAME)->setFocus(Qt::OtherFocusReason);
}

void CRescueClientDlg::SendChecked()
{
    GetDlgItem(IDC_SEND)->setEnabled(true);
    const std::optional<std::uint64_t> nChecked =
        CheckSendFile(*GetDlgItem(IDC_FILENAME), m_strFileName, m_pBoxes);
    if (!nChecked) {
        UpdateInputs();
        return;
    }

    m_last = {};
    m_last.strAddress = KitIPv4Text(m_dwIPAddress);
    m_last.strFile = m_strFileName;
    m_last.nCheckedSize = *nChecked;
    m_last.strVerifiedBy = m_pChecksum->GetVerifiedBy();
    m_pSocket = std::make_unique<CRescueClientSocket>(m_strFileName, this, m_pBoxes);
    // For the history: the hash of exactly the bytes the MCU is given.
    m_pSocket->SetHashSent(true);
    // Each failure here ends the transfer before its box opens, so that the
    // status line under the box already says how it ended.
    if (!m_pSocket->Create(0, CAsyncSocket::SOCK_STREAM_TYPE, CAsyncSocket::FD_ALL_EVENTS)) {
        const int nError = CAsyncSocket::GetLastError();
        m_pSocket->EndTransfer(ETransferOutcome::ConnectFailed, GetSystemErrorText(nError));
        m_pBoxes->MessageBox(Tr(QT_TR_NOOP("Cannot create a socket!")), Tr(QT_TR_NOOP("Warning")),
                             MB_OK | MB_ICONWARNING);
        return;
    }
    m_bConnectAttempted = true;
    const bool bConnected = m_pSocket->Connect(KitIPv4Text(m_dwIPAddress).c_str(), m_nPort);
    const int nError = CAsyncSocket::GetLastError();
    if (!bConnected && nError == WSAEWOULDBLOCK)
        GetDlgItem(IDC_SEND)->setEnabled(false);
    if (!bConnected && nError != WSAEWOULDBLOCK) {
        m_pSocket->EndTransfer(ETransferOutcome::ConnectFailed, GetSystemErrorText(nError));
        // The dialog's record keeps the system's code, as a connect that fails
        // later has it, so that the status line words both alike.
        m_last.outcome.nCode = nError;
        UpdateStatus();
        m_pSocket->ReportError(nError);
    }
    UpdateInputs();
    UpdateStatus();
}

bool CRescueClientDlg::IsSocketActive() const
{
    return m_pSocket && !m_pSocket->HasEnded();
}

void CRescueClientDlg::UpdateInputs()
{
    const bool bIdle = !IsSocketActive() && !IsSendWaiting();
    for (const int nID : {IDC_IPADDRESS, IDC_FILENAME, IDC_BROWSE})
        GetDlgItem(nID)->setEnabled(bIdle);
    if (bIdle) {
        m_statusTimer.stop();
        m_pInhibitor->Release();
    } else {
        if (!m_statusTimer.isActive())
            m_statusTimer.start();
        // A suspend in the middle kills the rescue.
        m_pInhibitor->Acquire(tr("A Zentro MCU is being rescued"));
    }
}

void CRescueClientDlg::UpdateStatus()
{
    if (m_pStatus)
        ShowStatus(FormatStatus(CurrentStatus()));
}

SStatusView CRescueClientDlg::CurrentStatus() const
{
    SStatusSource source;
    source.pActive = IsSocketActive() ? m_pSocket.get() : nullptr;
    source.pLast = &m_last;
    source.bShowOutcome = m_bShowOutcome;
    if (m_pRecorder)
        source.strHistoryNote = m_pRecorder->GetNote();
    source.strNameBox = KitUtf8FromQString(static_cast<QLineEdit*>(GetDlgItem(IDC_FILENAME))->text());
    source.bNameTyped = m_bNameTyped;
    source.digest = m_pChecksum->View();
    source.advice = m_advice;
    return StatusViewOf(source);
}

void CRescueClientDlg::ShowStatus(const SStatusText& text)
{
    m_pStatus->Show(text);
}

void CRescueClientDlg::OnCopyDetails()
{
    if (m_last.strAddress.empty())
        return;
    // A sender that has ended has its digest ready: taken now, not at the
    // history's next look.
    if (m_pSocket && m_pSocket->HasSenderEnded())
        TakeSentDigest(m_last, *m_pSocket, true);
    // The history, if it is kept, has the same record; this is for pasting.
    QGuiApplication::clipboard()->setText(KitQStringFromUtf8(TransferDetails(m_last)));
}

void CRescueClientDlg::OnCopySha256()
{
    if (const std::string strSha256 = m_pChecksum->GetSha256(); !strSha256.empty())
        QGuiApplication::clipboard()->setText(KitQStringFromUtf8(strSha256));
}

bool CRescueClientDlg::AskToTerminate()
{
    m_bAskingToTerminate = true;
    const int nAnswer =
        // No by default: Escape (Close) and then Enter must not end a live rescue.
        m_pBoxes->MessageBox(Tr(TERMINATE_QUESTION), Tr(QT_TR_NOOP("Warnning")),
                             MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    m_bAskingToTerminate = false;
    return nAnswer == IDYES;
}

void CRescueClientDlg::CloseQuestion()
{
    // The transfer has ended or its verdict has come: there is nothing left to
    // terminate. Closed, not answered: the dialog stays open. The box's call
    // returns only once what follows (the verdict's box, nested in its event
    // loop) is done with, and is then told it was closed.
    if (m_bAskingToTerminate && m_pBoxes->CloseBox())
        m_bAskingToTerminate = false;
}

void CRescueClientDlg::OnCloseClicked()
{
    m_pChecksum->CancelWait();
    if (m_pSocket && m_pSocket->IsTransferring()) {
        if (!AskToTerminate())
            return;
    }
    if (m_pSocket) {
        m_pSocket->Close();
        RecordTransfer(StopOrAbandon(m_pSocket));
    }
    OnCancel();
}

void CRescueClientDlg::OnStopTransfer()
{
    if (IsSendWaiting()) {
        // Nothing was contacted yet: the wait ends, and Send is ready again.
        m_pChecksum->CancelWait();
        GetDlgItem(IDC_SEND)->setEnabled(true);
        UpdateInputs();
        UpdateStatus();
        return;
    }
    if (!IsSocketActive())
        return;
    // The terminate question, exactly when Close asks it (before the grant
    // there is nothing to terminate), but the dialog stays open.
    if (m_pSocket->IsTransferring() && !AskToTerminate())
        return;
    // The transfer may have ended while the question was open.
    if (!IsSocketActive())
        return;
    m_pSocket->EndTransfer(ETransferOutcome::EndedByOwner, STOPPED_BY_OPERATOR);
    RecordTransfer(StopOrAbandon(m_pSocket));
    UpdateInputs();
    UpdateStatus();
}

void CRescueClientDlg::OnCancel()
{
    QDialog::reject();
}

void CRescueClientDlg::reject()
{
    OnCloseClicked();
}

void CRescueClientDlg::OnFindMcus()
{
    if (!m_pFindDlg) {
        // A chosen address goes into the address control as if typed, but
        // never while a transfer runs: the inputs are locked then.
        m_pFindDlg = new CFindMcuDlg(
            this, m_nPort,
            [this](std::uint32_t dwAddress) {
                if (IsSocketActive())
                    return false;
                static_cast<CIPAddressCtrl*>(GetDlgItem(IDC_IPADDRESS))->SetAddress(dwAddress);
                return true;
            },
            [this]() -> std::optional<std::uint32_t> {
                if (!IsSocketActive())
                    return std::nullopt;
                return KitParseIPv4(m_last.strAddress);
            });
    }
    m_pFindDlg->show();
    m_pFindDlg->raise();
    m_pFindDlg->activateWindow();
}

void CRescueClientDlg::OnHistory()
{
    if (!m_pRecorder)
        return;
    if (!m_pHistoryDlg)
        m_pHistoryDlg = new CRescueHistoryDlg(this, m_pRecorder->GetHistory(), *m_pSettings, m_pBoxes);
    m_pHistoryDlg->show();
    m_pHistoryDlg->raise();
    m_pHistoryDlg->activateWindow();
}

void CRescueClientDlg::RecordTransfer(bool bSenderEnded)
{
    if (m_pRecorder)
        m_pRecorder->Flush(bSenderEnded);
    // Kept by no history: "Copy details" still has it.
    if (m_pSocket)
        TakeSentDigest(m_last, *m_pSocket, bSenderEnded);
}

void CRescueClientDlg::OnRecorded(bool bWritten)
{
    if (m_bDestroying)
        return;
    // A whole file sent is a whole file hashed: the background need not take it again.
    if (const auto digest = m_pSocket ? m_pSocket->GetSentDigest() : std::nullopt)
        m_pChecksum->TransferSent(m_last.strFile, digest->strSha256, digest->nBytes);
    if (!bWritten)
        UpdateStatus();
    else if (m_pHistoryDlg && m_pHistoryDlg->isVisible())
        m_pHistoryDlg->Reload();
}
