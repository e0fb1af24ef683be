#pragma once
// The dialog program as a person meets it: its settings where the test puts
// them, scripted message boxes, the real dialog
// shown on the offscreen platform, and its controls reached as a person would
// reach them (typing, Tab, mouse clicks) or set at once where the way in is not
// the point.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QString>
#include <QTimer>

#include "app/ProfileStore.h"
#include "app/RescueClientApp.h"
#include "app/RescueClientDlg.h"
#include "app/RescueSettings.h"
#include "support/ScriptedMessageBoxes.h"

class CIPAddressCtrl;
class QFileDialog;
class QLineEdit;
class QProgressBar;

class CDialogDriver
{
public:
    // Settings are read and written under strSettingsRoot; the scripted boxes
    // answer for the application and everything it opens.
    explicit CDialogDriver(const std::string& strSettingsRoot);
    ~CDialogDriver();

    // A dialog as the program opens it, shown and active, talking to nPort
    // (the program's own port when 0). The caller owns it.
    std::unique_ptr<CRescueClientDlg> OpenDialog(unsigned nPort = 0);
    // The same, kept by the driver for the calls below that name no dialog.
    CRescueClientDlg& Open(unsigned nPort);
    void SetTarget(std::uint32_t dwAddress, const std::string& strPath)
    {
        SetTarget(*m_pDlg, dwAddress, strPath);
    }
    void Click(int nID) { Click(*m_pDlg, nID); }
    bool IsEnabled(int nID) const { return IsEnabled(*m_pDlg, nID); }
    const CRescueClientSocket* GetSocket() const { return m_pDlg->GetSocket(); }

    // Types the address into the address control and the path into the name
    // box, moving with Tab as a person would; the name box keeps the focus.
    static void EnterTarget(CRescueClientDlg& dlg, const QString& strAddress, const std::string& strPath);
    // Fills in the address and the file name as the operator would leave them.
    static void SetTarget(CRescueClientDlg& dlg, std::uint32_t dwAddress, const std::string& strPath);
    static void Click(CRescueClientDlg& dlg, int nID);
    static bool IsEnabled(const CRescueClientDlg& dlg, int nID);
    static CIPAddressCtrl* AddressCtrl(const CRescueClientDlg& dlg);
    static QLineEdit* FileNameEdit(const CRescueClientDlg& dlg);
    static QProgressBar* ProgressBar(const CRescueClientDlg& dlg);

    // The settings file the program keeps on Linux.
    std::string SettingsFile() const;
    // The rescue history's file, in the same scratch folder.
    std::string HistoryFile() const;
    // The two stored values read back through the platform's own store (the
    // registry API on Windows); nullopt when absent or of the wrong type
    // (anything but a REG_DWORD and a REG_SZ on Windows).
    std::optional<std::uint32_t> StoredAddress() const;
    std::optional<std::string> StoredFileName() const;
    // Where the program keeps its settings: empty for the platform's default
    // (the folder above on Linux), a registry key of the tests' own on
    // Windows, where the store cannot be moved to a folder.
    const std::string& GetStoreRoot() const { return m_strStoreRoot; }

    CScriptedMessageBoxes m_boxes;
    // The program's start-up, for the tests of it; the dialogs the driver
    // opens need none, only the settings below.
    CRescueClientApp m_app;
    // The store and the settings the driver's dialogs are handed, in the
    // same place as the application's.
    CProfileStore m_store;
    CRescueSettings m_appSettings{m_store, {}};

private:
    std::string m_strSettingsRoot;
    std::string m_strStoreRoot;
    std::unique_ptr<CRescueClientDlg> m_pDlg;
};

// A settings store of the tests' own (a registry key on Windows, none needed
// on Linux), and its removal.
std::string TestStoreRoot();
void RemoveTestStoreRoot(const std::string& strRoot);

// Types at whatever has the keyboard focus, key by key; '\b' is Backspace.
void TypeAtFocus(const QString& strKeys);

// Runs fn on a turn of whatever event loop is running (a modal dialog's, a
// menu's) once find() returns a widget, polling until then. The returned timer
// is gone once fn has run; delete it to stop waiting.
QPointer<QTimer> WhenShown(const std::function<QWidget*()>& find, const std::function<void(QWidget*)>& fn);

// Ends a file dialog found by WhenShown with finish (its selection, then its
// accept or reject), now and again on every turn until the dialog is gone: on
// a loaded machine the dialog can be found, and ended, while it is still
// being shown, before its exec has an event loop to leave.
void FinishFileDialog(QWidget* pFileDialog, const std::function<void()>& finish);
// Picks strPath in a file dialog as a person types it into the name box
// (under strNameFilter, if given), then accepts, or rejects, it in the way
// of FinishFileDialog. The name box rather than selectFile, which leaves the
// box as it is once the box has the focus: on a loaded machine it has it
// before the test comes round.
void ChooseInFileDialog(QFileDialog* pFileDialog, const QString& strPath, bool bAccept = true,
                        const QString& strNameFilter = {});
