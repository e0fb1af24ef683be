#pragma once
// What the dialog tests share: settings in a scratch folder, scripted message
// boxes, an application object, and the dialog's real controls.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/RescueClientApp.h"
#include "app/RescueClientDlg.h"
#include "support/PeerProcess.h"
#include "support/ScriptedMessageBoxes.h"

class CIPAddressCtrl;
class QLineEdit;
class QProgressBar;

class CAppTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A dialog as the program opens it, shown and active, talking to nPort.
    std::unique_ptr<CRescueClientDlg> OpenDialog(unsigned nPort = 0);
    // Types the address into the address control and the path into the name
    // box, moving with Tab as a person would; the name box keeps the focus.
    static void EnterTarget(CRescueClientDlg& dlg, const QString& strAddress, const std::string& strPath);
    static void Click(CRescueClientDlg& dlg, int nID);

    static CIPAddressCtrl* AddressCtrl(const CRescueClientDlg& dlg);
    static QLineEdit* FileNameEdit(const CRescueClientDlg& dlg);
    static QProgressBar* ProgressBar(const CRescueClientDlg& dlg);
    static bool IsEnabled(const CRescueClientDlg& dlg, int nID);

    std::string MakeLargeFile(const std::string& strName, std::uint64_t nSize) const
    {
        return m_files.MakeSparseFile(strName, nSize);
    }
    // The settings file the program keeps on this platform.
    std::string SettingsFile() const;

    CTempDir m_settings;
    CTempDir m_files;
    CScriptedMessageBoxes m_boxes;
    CRescueClientApp m_app;
};

// Types at whatever has the keyboard focus, key by key; '\b' is Backspace.
void TypeAtFocus(const QString& strKeys);

// Runs fn on a turn of whatever event loop is running (a modal dialog's, a
// menu's) once find() returns a widget, polling until then. The returned timer
// is gone once fn has run; delete it to stop waiting.
QPointer<QTimer> WhenShown(const std::function<QWidget*()>& find, const std::function<void(QWidget*)>& fn);
