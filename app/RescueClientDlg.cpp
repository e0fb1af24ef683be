#include "app/RescueClientDlg.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

#include "Version.h"
#include "app/AboutDlg.h"
#include "app/DataExchange.h"
#include "app/DesktopNotice.h"
#include "app/FileDialog.h"
#include "app/FindMcuDlg.h"
#include "app/IPAddressCtrl.h"
#include "app/RescueClientApp.h"
#include "app/RescueHistory.h"
#include "app/RescueHistoryDlg.h"
#include "app/SleepInhibitor.h"
#include "kit/ErrorText.h"
#include "kit/File.h"
#include "kit/IPv4Text.h"
#include "kit/UnicodeText.h"
#include "resources/Templates.h"
#include "transfer/AnnouncedName.h"
#include "transfer/RescueClientSocket.h"
#include "transfer/StopOrAbandon.h"

namespace {
constexpr char SECTION_OPTIONS[] = "options";
constexpr char ENTRY_IP[] = "ip";
constexpr char ENTRY_FILENAME[] = "filename";

// The boxes' texts in English, the catalogs' source; shown translated (Tr).
const char TERMINATE_QUESTION[] = QT_TRANSLATE_NOOP(
    "CRescueClientDlg", "The ZentroMax packet file is transfering,\ndo you really want to terminate it?");
const char MISSING_ADDRESS[] =
    QT_TRANSLATE_NOOP("CRescueClientDlg", "Please enter the MCU's IP address: 0.0.0.0 reaches no MCU.");
// %1: which of the four numbers, counted from 1.
const char PART_MISSING[] = QT_TRANSLATE_NOOP(
    "CRescueClientDlg", "Please enter the whole MCU IP address: number %1 of its four is empty.");
const char NO_FILE[] = QT_TRANSLATE_NOOP("CRescueClientDlg", "Please choose the packet file to send.");
const char CONNECTION_LOST[] = QT_TRANSLATE_NOOP("CRescueClientDlg", "The connection to the MCU was lost.");
const char CONNECTION_LOST_NEXT[] = QT_TRANSLATE_NOOP(
    "CRescueClientDlg", "Check the cable and that the MCU is on, then press Send to try again.");
// The outcome's reason, which owners read; never shown as it stands.
const char STOPPED_BY_OPERATOR[] = "stopped by the operator";

// A record waits for its sender's end, which follows the transfer's within
// milliseconds (its stop flag is set and its socket shut down by then).
constexpr std::chrono::milliseconds RECORD_POLL{10};

// Local time with its offset from UTC, so that a record read elsewhere, or
// after a change of summer time, still names one moment.
QDateTime LocalTimeWithOffset(std::chrono::system_clock::time_point time)
{
    const auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(nMs);
    return local.toOffsetFromUtc(local.offsetFromUtc());
}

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

// Room between the failure's sign and the status line's text.
constexpr int STATUS_MARK_GAP = 4;

// The first local file among dragged URLs, or "".
QString DroppedFile(const QMimeData* pData)
{
    if (!pData || !pData->hasUrls())
        return {};
    for (const QUrl& url : pData->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}
} // namespace

CRescueClientDlg::CRescueClientDlg(QWidget* pParent, IMessageBoxes* pBoxes)
    : QDialog(pParent), m_hIcon(LoadIconResource(IDR_MAINFRAME)), m_nPort(RESCUE_PORT),
      m_pBoxes(pBoxes ? pBoxes : AfxGetMessageBoxes())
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
    m_pStatus = static_cast<QLabel*>(GetDlgItem(IDC_STATUS));
    m_rcStatus = m_pStatus->geometry();
    // A failure is marked by a sign beside the text, never by colour alone.
    m_pStatusMark = new QLabel(this);
    const int nMark = m_pStatus->fontMetrics().height();
    m_pStatusMark->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(nMark, nMark));
    m_pStatusMark->setGeometry(m_rcStatus.left(), m_rcStatus.top(), nMark, nMark);
    m_pStatusMark->setAccessibleName(tr("Failed"));
    m_pStatusMark->hide();
    m_items[IDC_STATUSMARK] = m_pStatusMark;
    m_pInhibitor = new CSleepInhibitor(this);
    m_pNotice = new CDesktopNotice(this);
    m_statusTimer.setInterval(STATUS_TICK);
    connect(&m_statusTimer, &QTimer::timeout, this, &CRescueClientDlg::UpdateStatus);
    m_recordTimer.setInterval(RECORD_POLL);
    connect(&m_recordTimer, &QTimer::timeout, this, [this] { RecordTransfer(); });
    // Once a file is chosen, the idle status line shows its size.
    auto* pFileName = static_cast<QLineEdit*>(GetDlgItem(IDC_FILENAME));
    connect(pFileName, &QLineEdit::textChanged, this, &CRescueClientDlg::UpdateStatus);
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
}

CRescueClientDlg::~CRescueClientDlg()
{
    m_bDestroying = true;
    // Only when the dialog goes without its Close does this stop a sender.
    const bool bSenderEnded = StopOrAbandon(m_pSocket);
    RecordTransfer(true);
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
        SetDefaultFocus();
}

void CRescueClientDlg::SetDefaultFocus()
{
    // As the dialog manager does it: the first tab stop, its text selected so
    // that typing replaces the remembered value.
    for (const SControlTemplate& ctl : g_mainDialog.controls) {
        QWidget* pItem = GetDlgItem(ctl.nID);
        if (!(ctl.nStyle & WS_TABSTOP) || !pItem || !pItem->isEnabled())
            continue;
        pItem->setFocus(Qt::TabFocusReason);
        if (auto* pEdit = qobject_cast<QLineEdit*>(pItem->focusProxy() ? pItem->focusProxy() : pItem))
            pEdit->selectAll();
        return;
    }
}

bool CRescueClientDlg::OnInitDialog()
{
    UpdateData(false); // the base initialisation; binds the progress bar

    // This platform's window menu is the dialog's context menu.
    const std::string strAboutMenu = LoadStringResource(IDS_ABOUTBOX);
    if (!strAboutMenu.empty()) {
        m_pSysMenu = new QMenu(this);
        m_pStopAction = m_pSysMenu->addAction(QString::fromUtf8(LoadStringResource(IDS_STOPTRANSFER)));
        m_pStopAction->setData(IDM_STOPTRANSFER);
        m_pCopyAction = m_pSysMenu->addAction(QString::fromUtf8(LoadStringResource(IDS_COPYDETAILS)));
        m_pCopyAction->setData(IDM_COPYDETAILS);
        m_pSysMenu->addAction(QString::fromUtf8(LoadStringResource(IDS_FINDMCUS)))->setData(IDM_FINDMCUS);
        if (const CRescueClientApp* pApp = AfxGetApp())
            m_pHistory = std::make_unique<CRescueHistory>(pApp->GetHistoryPath());
        if (m_pHistory)
            m_pSysMenu->addAction(QString::fromUtf8(LoadStringResource(IDS_HISTORY)))->setData(IDM_HISTORY);
        m_pSysMenu->addSeparator();
        m_pSysMenu->addAction(QString::fromUtf8(strAboutMenu))->setData(IDM_ABOUTBOX);
    }
    setWindowIcon(m_hIcon);
    m_progress.SetRange(0, static_cast<int>(PROGRESS_SCALE));

    if (const CRescueClientApp* pApp = AfxGetApp()) {
        m_dwIPAddress = pApp->GetProfileInt(SECTION_OPTIONS, ENTRY_IP, 0);
        m_strFileName = pApp->GetProfileString(SECTION_OPTIONS, ENTRY_FILENAME);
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
    if (!m_pSysMenu)
        return QDialog::contextMenuEvent(pEvent);
    m_pStopAction->setEnabled(IsSocketActive());
    m_pCopyAction->setEnabled(!m_strSentAddress.empty());
    if (const QAction* pAction = m_pSysMenu->exec(pEvent->globalPos()))
        OnSysCommand(pAction->data().toUInt(), 0);
}

void CRescueClientDlg::dragEnterEvent(QDragEnterEvent* pEvent)
{
    if (!IsSocketActive() && !DroppedFile(pEvent->mimeData()).isEmpty())
        pEvent->acceptProposedAction();
}

void CRescueClientDlg::dropEvent(QDropEvent* pEvent)
{
    const QString strFile = DroppedFile(pEvent->mimeData());
    if (strFile.isEmpty() || IsSocketActive())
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
        m_tVerdict = std::chrono::system_clock::now();
        UpdateStatus();
        NoticeIfInBackground();
    }
    if (ePhase == ETransferPhase::Ended) {
        // Kept apart from the socket: the status line and "Copy details" still
        // need them once the socket has been discarded.
        m_lastOutcome = m_pSocket->GetOutcome();
        m_lastProgress = m_pSocket->GetProgress();
        if (m_tVerdict != std::chrono::system_clock::time_point{})
            m_lastOutcome.tEnded = m_tVerdict;
        m_bShowOutcome = true;
        NoticeIfInBackground();
        // Recorded a moment later: what this Send still adds to the outcome
        // (a connect's system code) and the sender's hash come first.
        if (m_bConnectAttempted && m_pHistory && CRescueHistoryDlg::IsRecording()) {
            m_bRecordPending = true;
            m_recordTimer.start();
        }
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
    switch (m_lastOutcome.eKind) {
    case ETransferOutcome::ConnectionLost: {
        // The MCU closed or reset the connection, or TCP gave it up, before its
        // verdict: nothing more can come of this transfer. Stopped first, so
        // that the sender sends no end message while the operator reads.
        m_pSocket->Close();
        std::string strText = Tr(CONNECTION_LOST);
        if (m_lastOutcome.nCode != 0)
            strText += "\n" + GetSystemErrorText(m_lastOutcome.nCode);
        AfxMessageBox(strText + "\n" + Tr(CONNECTION_LOST_NEXT), MB_OK | MB_ICONEXCLAMATION | MB_UNASKED,
                      m_pBoxes);
        break;
    }
    case ETransferOutcome::OtherStatus:
        // The client socket shows no box for a status it does not know; left
        // at that, the end would pass for a success. Closed first, as it
        // would be once this returns.
        m_pSocket->Close();
        AfxMessageBox(UnknownStatusText(m_lastOutcome.nCode), MB_OK | MB_ICONWARNING | MB_UNASKED, m_pBoxes);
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
    if (CRescueClientApp* pApp = AfxGetApp()) {
        pApp->WriteProfileInt(SECTION_OPTIONS, ENTRY_IP, static_cast<int>(m_dwIPAddress));
        pApp->WriteProfileString(SECTION_OPTIONS, ENTRY_FILENAME, m_strFileName);
    }
    // The previous client socket goes first: it still holds the file.
    const bool bSenderEnded = StopOrAbandon(m_pSocket);
    RecordTransfer(true);
    if (bSenderEnded)
        m_pSocket.reset();
    m_bConnectAttempted = false;
    m_bNoticeDecided = false;
    m_strHistoryNote.clear();
    // From here the status line tells of this Send, not of the last one: the
    // file as it is now, under any box about it.
    m_bNameTyped = false;
    ForgetOutcome();
    if (!CheckTarget())
        return;

    m_strSentAddress = KitIPv4Text(m_dwIPAddress);
    m_strSentFile = m_strFileName;
    m_lastOutcome = {};
    m_lastProgress = {};
    m_tVerdict = {};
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
        m_lastOutcome.nCode = nError;
        UpdateStatus();
        m_pSocket->ReportError(nError);
    }
    UpdateInputs();
    UpdateStatus();
}

bool CRescueClientDlg::CheckTarget()
{
    // Before any socket exists: a wrong entry must reach neither an MCU nor,
    // through 0.0.0.0, this machine. An emptied field reads as 0, as the
    // exchange has it, so 127.0..5 would reach 127.0.0.5, which nobody typed.
    auto* pAddress = static_cast<CIPAddressCtrl*>(GetDlgItem(IDC_IPADDRESS));
    if (const std::optional<int> nEmpty = pAddress->FirstEmptyField()) {
        AfxMessageBox(KitUtf8FromQString(tr(PART_MISSING).arg(*nEmpty + 1)), MB_OK | MB_ICONEXCLAMATION,
                      m_pBoxes);
        pAddress->GetField(*nEmpty)->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (m_dwIPAddress == 0) {
        AfxMessageBox(Tr(MISSING_ADDRESS), MB_OK | MB_ICONEXCLAMATION, m_pBoxes);
        GetDlgItem(IDC_IPADDRESS)->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (m_strFileName.empty()) {
        AfxMessageBox(Tr(NO_FILE), MB_OK | MB_ICONEXCLAMATION, m_pBoxes);
        GetDlgItem(IDC_FILENAME)->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // The client socket opens the file again once connected (it can vanish
    // meanwhile); this is so that a wrong path is told before any MCU is involved.
    CFile probe;
    m_nCheckedSize = 0;
    if (!probe.OpenReadExclusive(m_strFileName)) {
        // One argument, so that a '%' in the path is just a character.
        AfxMessageBox(
            KitUtf8FromQString(tr("Cannot open the file %1").arg(KitQStringFromUtf8(m_strFileName))) + "\n" +
                GetSystemErrorText(probe.GetLastError()),
            MB_OK | MB_ICONEXCLAMATION, m_pBoxes);
        return false;
    }
    m_nCheckedSize = probe.GetLength();
    // Nothing an MCU could be rescued with, and what a download that failed
    // at its start leaves behind: asked, and No unless the operator means it.
    if (probe.GetLength() == 0) {
        const std::string strQuestion = KitUtf8FromQString(
            tr("The packet file %1 is empty. Send it anyway?").arg(KitQStringFromUtf8(m_strFileName)));
        if (AfxMessageBox(strQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, m_pBoxes) != IDYES) {
            GetDlgItem(IDC_FILENAME)->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

bool CRescueClientDlg::IsSocketActive() const
{
    return m_pSocket && !m_pSocket->HasEnded();
}

void CRescueClientDlg::UpdateInputs()
{
    const bool bIdle = !IsSocketActive();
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

SStatusView CRescueClientDlg::CurrentStatus() const
{
    SStatusView view;
    view.strAddress = m_strSentAddress;
    view.strFileName = m_strSentFile;
    if (!IsSocketActive()) {
        if (m_bShowOutcome && m_lastOutcome.eKind != ETransferOutcome::None) {
            view.ePhase = EStatusPhase::Ended;
            view.outcome = m_lastOutcome;
            view.progress = m_lastProgress;
            view.strHistoryNote = m_strHistoryNote;
            return view;
        }
        view.strFileName = KitUtf8FromQString(static_cast<QLineEdit*>(GetDlgItem(IDC_FILENAME))->text());
        const QFileInfo file(KitQStringFromUtf8(view.strFileName));
        if (file.isFile())
            view.nIdleSize = static_cast<std::uint64_t>(file.size());
        else if (!m_bNameTyped && !view.strFileName.empty() && !file.exists())
            view.bIdleMissing = true;
        return view;
    }
    view.progress = m_pSocket->GetProgress();
    ShowRunningTransfer(view, m_pSocket->GetPhase(), m_pSocket->GetPhaseEntered(), m_pSocket->GetVerdict(),
                        view.progress.tTaken);
    if (view.ePhase == EStatusPhase::VerdictReceived) {
        view.outcome.tStarted = m_pSocket->GetOutcome().tStarted;
        view.outcome.tEnded = m_tVerdict;
    }
    return view;
}

void CRescueClientDlg::UpdateStatus()
{
    if (!m_pStatus)
        return;
    SStatusView view = CurrentStatus();
    // Names the system's code page cannot hold reach the MCU changed.
    view.strNameNote = AnnouncedNameNote(AnnouncedName(view.strFileName));
    ShowStatus(FormatStatus(view));
}

void CRescueClientDlg::ShowStatus(const SStatusText& text)
{
    QRect rcText = m_rcStatus;
    if (text.bFailed)
        rcText.setLeft(m_pStatusMark->geometry().right() + 1 + STATUS_MARK_GAP);
    m_pStatusMark->setVisible(text.bFailed);
    if (m_pStatus->geometry() != rcText)
        m_pStatus->setGeometry(rcText);
    const QFontMetrics fm(m_pStatus->font());
    m_pStatus->setText(FitStatusLine(text, m_pStatus->contentsRect().width(),
                                     [&fm](const QString& str) { return fm.horizontalAdvance(str); }));
    // The whole text, however the line had to cut it, for the pointer and for
    // assistive technology, which reads the description on request.
    const QString strShown = KitQStringFromUtf8(text.strShown);
    const QString strAnnounced = KitQStringFromUtf8(text.strAnnounced);
    const QString strWhole = strShown.isEmpty() ? strAnnounced : strShown;
    if (m_pStatus->toolTip() != strShown)
        m_pStatus->setToolTip(strShown);
    if (m_pStatus->accessibleDescription() != strWhole)
        m_pStatus->setAccessibleDescription(strWhole);
    // Assistive technology hears of phases and outcomes, never of the running
    // counters: with a name of its own, the label's text changes stay silent.
    if (m_pStatus->accessibleName() != strAnnounced)
        m_pStatus->setAccessibleName(strAnnounced);
}

std::string CRescueClientDlg::TransferDetails() const
{
    SStatusView view;
    view.ePhase = m_lastOutcome.eKind == ETransferOutcome::None ? EStatusPhase::Idle : EStatusPhase::Ended;
    view.strAddress = m_strSentAddress;
    view.strFileName = m_strSentFile;
    view.outcome = m_lastOutcome;
    view.progress = m_lastProgress;

    // Labels in the operator's language; the outcome's name in brackets stays
    // as the tools print it, for whoever the details are sent to.
    std::string str = std::string(APP_TITLE) + ": " + Tr(QT_TR_NOOP("transfer details")) + "\n";
    if (m_lastOutcome.tStarted.time_since_epoch().count() != 0)
        str += Tr(QT_TR_NOOP("Date:")) + " " +
               LocalTimeWithOffset(m_lastOutcome.tStarted).toString(Qt::ISODate).toStdString() + "\n";
    str += Tr(QT_TR_NOOP("Program version:")) + " rescue-client " + RESCUE_VERSION + "\n";
    str += Tr(QT_TR_NOOP("MCU address:")) + " " + m_strSentAddress + "\n";
    str += Tr(QT_TR_NOOP("Packet file:")) + " " + m_strSentFile + "\n";
    const std::uint64_t nSize = m_lastProgress.nFileSize;
    str += Tr(QT_TR_NOOP("Size:")) + " " +
           (nSize ? KitUtf8FromQString(tr("%1 (%2 bytes)")
                                           .arg(KitQStringFromUtf8(FormatSize(nSize)))
                                           .arg(static_cast<qulonglong>(nSize)))
                  : std::string("-")) +
           "\n";
    // Of the file as it is now; computed only when asked for.
    QFile file(KitQStringFromUtf8(m_strSentFile));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const bool bHashed = file.open(QIODevice::ReadOnly) && hash.addData(&file);
    str += "SHA-256: " + (bHashed ? hash.result().toHex().toStdString() : std::string("-")) + "\n";
    str +=
        Tr(QT_TR_NOOP("Outcome:")) + " " +
        (view.ePhase == EStatusPhase::Ended ? FormatStatus(view).strShown : Tr(QT_TR_NOOP("still running"))) +
        " [" + TransferOutcomeName(m_lastOutcome.eKind) + "]\n";
    if (m_lastOutcome.tStarted.time_since_epoch().count() != 0)
        str += Tr(QT_TR_NOOP("Started:")) + " " + FormatClock(m_lastOutcome.tStarted) + "\n";
    if (m_lastOutcome.eKind != ETransferOutcome::None)
        str += Tr(QT_TR_NOOP("Ended:")) + " " + FormatClock(m_lastOutcome.tEnded) + "\n";
    if (const double dRate = DataRate(m_lastProgress); dRate > 0)
        str += Tr(QT_TR_NOOP("Average rate:")) + " " +
               KitUtf8FromQString(tr("%1 (%2 bytes sent)")
                                      .arg(KitQStringFromUtf8(FormatRate(dRate)))
                                      .arg(static_cast<qulonglong>(m_lastProgress.nPayloadSent))) +
               "\n";
    return str;
}

void CRescueClientDlg::OnCopyDetails()
{
    if (m_strSentAddress.empty())
        return;
    // The history, if it is kept, has the same record; this is for pasting.
    QGuiApplication::clipboard()->setText(KitQStringFromUtf8(TransferDetails()));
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
    if (m_pSocket && m_pSocket->IsTransferring()) {
        if (!AskToTerminate())
            return;
    }
    if (m_pSocket) {
        m_pSocket->Close();
        RecordTransfer(!StopOrAbandon(m_pSocket));
    }
    OnCancel();
}

void CRescueClientDlg::OnStopTransfer()
{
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
    RecordTransfer(!StopOrAbandon(m_pSocket));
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
                return KitParseIPv4(m_strSentAddress);
            });
    }
    m_pFindDlg->show();
    m_pFindDlg->raise();
    m_pFindDlg->activateWindow();
}

void CRescueClientDlg::OnHistory()
{
    if (!m_pHistory)
        return;
    if (!m_pHistoryDlg)
        m_pHistoryDlg = new CRescueHistoryDlg(this, *m_pHistory, m_pBoxes);
    m_pHistoryDlg->show();
    m_pHistoryDlg->raise();
    m_pHistoryDlg->activateWindow();
}

SHistoryEntry CRescueClientDlg::HistoryEntry() const
{
    SHistoryEntry entry;
    entry.tWhen = LocalTimeWithOffset(m_lastOutcome.tStarted);
    entry.strVersion = RESCUE_VERSION;
    entry.strAddress = m_strSentAddress;
    entry.strFile = m_strSentFile;
    // The size at open once the transfer has opened the file; before, as Send found it.
    entry.nSize = m_lastProgress.nFileSize ? m_lastProgress.nFileSize : m_nCheckedSize;
    if (const auto digest = m_pSocket ? m_pSocket->GetSentDigest() : std::nullopt) {
        entry.strSha256 = digest->strSha256;
        entry.nHashed = digest->nBytes;
    }
    entry.strOutcome = TransferOutcomeName(m_lastOutcome.eKind);
    entry.nCode = m_lastOutcome.nCode;
    entry.strText = m_lastOutcome.strText;
    entry.strReboot = RebootRequestName(m_lastOutcome.eReboot);
    entry.dSeconds = std::chrono::duration<double>(m_lastOutcome.tEnded - m_lastOutcome.tStarted).count();
    entry.dRate = DataRate(m_lastProgress);
    return entry;
}

void CRescueClientDlg::RecordTransfer(bool bNow)
{
    if (!m_bRecordPending)
        return;
    if (!bNow && m_pSocket && !m_pSocket->HasSenderEnded())
        return;
    m_bRecordPending = false;
    m_recordTimer.stop();
    // Only after the transfer has ended, whatever happens here: the history
    // can never stop or hold up a rescue, only say that it missed one.
    if (!m_pHistory->Append(HistoryEntry())) {
        if (!m_bHistoryFailureTold) {
            m_bHistoryFailureTold = true;
            m_strHistoryNote = KitUtf8FromQString(
                tr("The rescue history could not be written (%1)").arg(m_pHistory->GetLastError()));
            if (!m_bDestroying)
                UpdateStatus();
        }
        return;
    }
    if (m_pHistoryDlg && m_pHistoryDlg->isVisible() && !m_bDestroying)
        m_pHistoryDlg->Reload();
}
