#pragma once
// The program's one window: the MCU's address, the packet file, Send, Close and
// the progress of the transfer. It owns the current client socket, makes a new
// one for every Send, and follows it through the socket's synchronous
// notifications, which arrive here through WindowProc.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include "app/StatusText.h"
#include "app/TransferRecord.h"
#include "app/dialogkit/DialogTemplate.h"
#include "app/dialogkit/ProgressCtrl.h"
#include "kit/CmdTarget.h"
#include "resources/Resource.h"
#include "transfer/RescueClientSocket.h"

class CCommandMenu;
class CDataExchange;
class CFindMcuDlg;
class CImageChecksum;
class CRescueClientSocket;
class CRescueHistoryDlg;
class CRescueSettings;
class CSleepInhibitor;
class CStatusLine;
class IDesktopNotice;
class IMessageBoxes;
class QLabel;

class CRescueClientDlg : public QDialog, public CCmdTarget
{
    Q_OBJECT
public:
    enum
    {
        IDD = IDD_MAIN
    };

    // pBoxes shows this dialog's and its client sockets' message boxes; the
    // installed default when null. pSettings holds what the dialog remembers
    // and where its history lives; with none, it remembers nothing and keeps
    // no history. Neither is owned.
    explicit CRescueClientDlg(QWidget* pParent = nullptr, IMessageBoxes* pBoxes = nullptr,
                              CRescueSettings* pSettings = nullptr);
    ~CRescueClientDlg() override;

    QWidget* GetDlgItem(int nID) const;
    bool UpdateData(bool bSaveAndValidate = true);
    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

    // For tests and benchmarks, which run their simulated MCU on a port of
    // their own; the program always uses the rescue port.
    void SetPort(UINT nPort) { m_nPort = nPort; }
    // A transfer that ran longer than this and ends while the dialog is in
    // the background is told on the desktop; tests shorten it.
    static constexpr std::chrono::milliseconds LONG_TRANSFER{30000};
    void SetLongTransfer(std::chrono::milliseconds longTransfer) { m_longTransfer = longTransfer; }
    // Where that notice goes; the desktop's own unless a test stands in. Not owned.
    void SetDesktopNotice(IDesktopNotice* pNotice) { m_pNotice = pNotice; }
    // When a waiting phase's status line adds its advice; tests shorten it.
    void SetWaitAdvice(const SWaitAdvice& advice) { m_advice = advice; }
    // For tests and benchmarks that follow a transfer; null before the first Send.
    const CRescueClientSocket* GetSocket() const;
    // A file named on the command line: shown instead of the remembered one.
    void SetInitialFileName(const std::string& strFileName) { m_strInitialFileName = strFileName; }
    // The last transfer as the dialog keeps it once it has ended: its outcome
    // (ended when its verdict came, for a verdict) and its last progress.
    const STransferOutcome& GetLastOutcome() const { return m_last.outcome; }
    const STransferProgress& GetLastProgress() const { return m_last.progress; }
    // The last transfer has ended and its history entry waits for its sender's end.
    bool IsRecordPending() const { return m_pRecorder && m_pRecorder->IsPending(); }
    // Puts a text on the status line (CStatusLine::Show).
    void ShowStatus(const SStatusText& text);

    void setVisible(bool bVisible) override;

signals:
    // After every WM_SOCKET_STATE has been handled: a transfer began or ended.
    void socketStateChanged();

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);

    void OnSysCommand(UINT nID, LPARAM lParam);
    LRESULT OnSocketState(WPARAM wParam, LPARAM lParam);
    void FocusAfterEnd(ETransferOutcome eKind);
    LRESULT OnTransferProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnTransferEnded(WPARAM wParam, LPARAM lParam);
    LRESULT OnTransferPhase(WPARAM wParam, LPARAM lParam);
    void OnBrowseClicked();
    void OnSendClicked();
    void OnCloseClicked();
    void OnStopTransfer();
    void OnCopyDetails();
    void OnCopySha256();
    void OnFindMcus();
    void OnHistory();
    void OnCancel();

    // Esc and the caption's close box are the Close button.
    void reject() override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    // Shift+F10 opens the context menu, as the Menu key does.
    void keyPressEvent(QKeyEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

private:
    // True from Send until the client socket is idle again (ended or failed).
    bool IsSocketActive() const;
    // Inputs that name the MCU and the file stay locked while a client socket
    // is active, so the dialog never shows one target while it rescues another.
    void UpdateInputs();
    // The commands' menu at posGlobal; the chosen one carried out.
    void OpenCommands(const QPoint& posGlobal);
    // The rest of Send, once the file's published checksum has matched (or
    // none is published): the connection.
    void SendChecked();
    // The file does not match its published checksum: told with both
    // digests, and nothing is contacted.
    void RefuseSend();
    // Send waits for the file's digest: the inputs stay locked, Stop and Close cancel it.
    bool IsSendWaiting() const;
    // Says what the client socket is doing, or how the last transfer ended.
    void UpdateStatus();
    SStatusView CurrentStatus() const;
    // The terminate question; true on Yes. It is closed, and answers nothing,
    // once the transfer ends or its verdict comes while it is open.
    bool AskToTerminate();
    // Before a box about the transfer opens: a question of ours that no longer
    // applies goes first, so that no box ever opens over another.
    void CloseQuestion();
    // Before the dialog lets go of its socket: the history's entry that waits
    // for the sender's end is made now (without the hash when the sender was
    // abandoned). Nothing when nothing waits.
    void RecordTransfer(bool bSenderEnded);
    // An entry was written (a history window shown reads it), or the first
    // that could not be (the status line says so).
    void OnRecorded(bool bWritten);
    // The status line turns from the last outcome to the file chosen now (a
    // Send, a file picked or typed); Copy details keeps the last transfer.
    void ForgetOutcome();

    QIcon m_hIcon;
    std::uint32_t m_dwIPAddress = 0;
    UINT m_nPort;
    std::string m_strFileName;
    CProgressCtrl m_progress;
    std::unique_ptr<CRescueClientSocket> m_pSocket;

    IMessageBoxes* m_pBoxes;
    CDlgItemMap m_items;
    CCommandMenu* m_pMenu = nullptr; // the window menu: the context menu and More here
    // The chosen file's digest, taken in the background, and its published checksum.
    CImageChecksum* m_pChecksum = nullptr;
    CRescueSettings* m_pSettings;
    CStatusLine* m_pStatus = nullptr; // the status line and its failure mark
    QTimer m_statusTimer;             // ticks the counting times while a transfer runs
    // The last transfer, kept until the next Send; its socket may be gone.
    SLastTransfer m_last;
    bool m_bShowOutcome = false;       // the status line shows m_last.outcome
    bool m_bAskingToTerminate = false; // the terminate question is open
    // The name box's text was typed: a name not finished yet is not said to be missing.
    bool m_bNameTyped = false;
    CSleepInhibitor* m_pInhibitor = nullptr;
    IDesktopNotice* m_pNotice = nullptr;
    std::chrono::milliseconds m_longTransfer = LONG_TRANSFER;
    SWaitAdvice m_advice;
    bool m_bNoticeDecided = false; // for the transfer of the last Send
    // At the verdict, or at an end without one: before any box about it opens.
    void NoticeIfInBackground();
    std::string m_strInitialFileName;
    bool m_bInitialized = false;
    bool m_bDestroying = false;
    CFindMcuDlg* m_pFindDlg = nullptr; // made on first use; a child of this window
    // Keeps the rescue history; none without settings (a bare test).
    std::unique_ptr<CTransferRecorder> m_pRecorder;
    CRescueHistoryDlg* m_pHistoryDlg = nullptr; // made on first use; a child of this window
    // This Send got as far as a connection attempt: its end is recorded.
    bool m_bConnectAttempted = false;
};
