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
#include <QRect>
#include <QTimer>

#include "app/DialogTemplate.h"
#include "app/ProgressCtrl.h"
#include "app/StatusText.h"
#include "kit/CmdTarget.h"
#include "resources/Resource.h"

class CDataExchange;
class CFindMcuDlg;
class CRescueClientSocket;
class CRescueHistory;
class CRescueHistoryDlg;
struct SHistoryEntry;
class CSleepInhibitor;
class IDesktopNotice;
class IMessageBoxes;
class QLabel;
class QMenu;

class CRescueClientDlg : public QDialog, public CCmdTarget
{
    Q_OBJECT
public:
    enum
    {
        IDD = IDD_MAIN
    };

    // pBoxes shows this dialog's and its client sockets' message boxes; the
    // installed default when null. Not owned.
    explicit CRescueClientDlg(QWidget* pParent = nullptr, IMessageBoxes* pBoxes = nullptr);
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
    // For tests and benchmarks that follow a transfer; null before the first Send.
    const CRescueClientSocket* GetSocket() const;
    // A file named on the command line: shown instead of the remembered one.
    void SetInitialFileName(const std::string& strFileName) { m_strInitialFileName = strFileName; }
    // The last transfer as the dialog keeps it once it has ended: its outcome
    // (ended when its verdict came, for a verdict) and its last progress.
    const STransferOutcome& GetLastOutcome() const { return m_lastOutcome; }
    const STransferProgress& GetLastProgress() const { return m_lastProgress; }
    // The last transfer has ended and its history entry waits for its sender's end.
    bool IsRecordPending() const { return m_bRecordPending; }
    // Puts a text on the status line: fitted to its width, marked beside it
    // when it tells of a failure, whole in its tooltip and accessible
    // description, and only its phase in its accessible name.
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
    // Checks what Send is about to use; false after telling the operator why.
    bool CheckTarget();
    // Says what the client socket is doing, or how the last transfer ended.
    void UpdateStatus();
    SStatusView CurrentStatus() const;
    // The last transfer's record, as "Copy details" puts it on the clipboard.
    std::string TransferDetails() const;
    void SetDefaultFocus();
    // The terminate question; true on Yes. It is closed, and answers nothing,
    // once the transfer ends or its verdict comes while it is open.
    bool AskToTerminate();
    // Before a box about the transfer opens: a question of ours that no longer
    // applies goes first, so that no box ever opens over another.
    void CloseQuestion();
    // Adds the transfer that has ended to the history, once its sender has
    // ended too (its hash of the bytes sent is complete then), or at once when
    // bNow is set (the sender was abandoned: no hash). Nothing when nothing waits.
    void RecordTransfer(bool bNow = false);
    SHistoryEntry HistoryEntry() const;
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
    QMenu* m_pSysMenu = nullptr; // the window menu: the context menu here
    QAction* m_pStopAction = nullptr;
    QAction* m_pCopyAction = nullptr;
    QLabel* m_pStatus = nullptr;
    QLabel* m_pStatusMark = nullptr; // beside the status line: a failure's sign
    QRect m_rcStatus;                // the status line's room, the mark's included
    QTimer m_statusTimer;            // ticks the counting times while a transfer runs
    // The last transfer, kept until the next Send; its socket may be gone.
    std::string m_strSentAddress;
    std::string m_strSentFile;
    STransferOutcome m_lastOutcome;
    STransferProgress m_lastProgress;
    // When the current transfer's verdict came; the epoch before it has.
    std::chrono::system_clock::time_point m_tVerdict;
    bool m_bShowOutcome = false;       // the status line shows m_lastOutcome
    bool m_bAskingToTerminate = false; // the terminate question is open
    // The name box's text was typed: a name not finished yet is not said to be missing.
    bool m_bNameTyped = false;
    CSleepInhibitor* m_pInhibitor = nullptr;
    IDesktopNotice* m_pNotice = nullptr;
    std::chrono::milliseconds m_longTransfer = LONG_TRANSFER;
    bool m_bNoticeDecided = false; // for the transfer of the last Send
    // At the verdict, or at an end without one: before any box about it opens.
    void NoticeIfInBackground();
    std::string m_strInitialFileName;
    bool m_bInitialized = false;
    bool m_bDestroying = false;
    CFindMcuDlg* m_pFindDlg = nullptr; // made on first use; a child of this window
    // The rescue history; none without an application object (a bare test).
    std::unique_ptr<CRescueHistory> m_pHistory;
    CRescueHistoryDlg* m_pHistoryDlg = nullptr; // made on first use; a child of this window
    // This Send got as far as a connection attempt: its end is recorded.
    bool m_bConnectAttempted = false;
    // The last transfer has ended and waits for its sender's end to be recorded.
    bool m_bRecordPending = false;
    QTimer m_recordTimer; // looks for the sender's end while a record waits
    // Said once on the status line, at the first transfer the history could not take.
    bool m_bHistoryFailureTold = false;
    std::string m_strHistoryNote;
    std::uint64_t m_nCheckedSize = 0; // the file's size when Send checked it
};
