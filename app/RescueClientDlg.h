#pragma once
// The program's one window: the MCU's address, the packet file, Send, Close and
// the progress of the transfer. It owns the current client socket, makes a new
// one for every Send, and follows it through the socket's synchronous
// notifications, which arrive here through WindowProc.

#include <cstdint>
#include <memory>
#include <string>

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include "app/DialogTemplate.h"
#include "app/ProgressCtrl.h"
#include "app/StatusText.h"
#include "kit/CmdTarget.h"
#include "resources/Resource.h"

class CDataExchange;
class CFindMcuDlg;
class CRescueClientSocket;
class CSleepInhibitor;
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
    // For tests and benchmarks that follow a transfer; null before the first Send.
    const CRescueClientSocket* GetSocket() const;
    // A file named on the command line: shown instead of the remembered one.
    void SetInitialFileName(const std::string& strFileName) { m_strInitialFileName = strFileName; }

    void setVisible(bool bVisible) override;

signals:
    // After every WM_SOCKET_STATE has been handled: a transfer began or ended.
    void socketStateChanged();

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);

    void OnSysCommand(UINT nID, LPARAM lParam);
    LRESULT OnSocketState(WPARAM wParam, LPARAM lParam);
    LRESULT OnTransferProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnTransferEnded(WPARAM wParam, LPARAM lParam);
    LRESULT OnTransferPhase(WPARAM wParam, LPARAM lParam);
    void OnBrowseClicked();
    void OnSendClicked();
    void OnCloseClicked();
    void OnStopTransfer();
    void OnCopyDetails();
    void OnFindMcus();
    void OnCancel();

    // Esc and the caption's close box are the Close button.
    void reject() override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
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
    QTimer m_statusTimer; // ticks the counting times while a transfer runs
    // The last transfer, kept until the next Send; its socket may be gone.
    std::string m_strSentAddress;
    std::string m_strSentFile;
    STransferOutcome m_lastOutcome;
    STransferProgress m_lastProgress;
    CSleepInhibitor* m_pInhibitor = nullptr;
    std::string m_strInitialFileName;
    bool m_bInitialized = false;
    bool m_bDestroying = false;
    CFindMcuDlg* m_pFindDlg = nullptr; // made on first use; a child of this window
};
