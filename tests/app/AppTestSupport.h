#pragma once
// What the dialog tests share: settings in a scratch folder, scripted message
// boxes, an application object, and the dialog's real controls.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

    // A file of nSize bytes that reads as zeros, made at once however large.
    std::string MakeLargeFile(const std::string& strName, std::uint64_t nSize) const;
    static std::string Sha256Hex(const std::string& strPath);
    // The settings file the program keeps on Linux.
    std::string SettingsFile() const;
    // The two stored values read back through the platform's own store (the
    // registry API on Windows); nullopt when absent or of the wrong type
    // (anything but a REG_DWORD and a REG_SZ on Windows).
    std::optional<std::uint32_t> StoredAddress() const;
    std::optional<std::string> StoredFileName() const;
    // On Windows the registry key the tests' settings live under instead of the
    // user's own; removed with the fixture.
    std::string m_strSettingsRoot;

    CTempDir m_settings;
    CTempDir m_files;
    CScriptedMessageBoxes m_boxes;
    CRescueClientApp m_app;
};

// A settings root of the tests' own (a registry key on Windows, where the
// store cannot be moved to a folder), and its removal.
std::string TestSettingsRoot();
void RemoveTestSettingsRoot(const std::string& strRoot);

// Types at whatever has the keyboard focus, key by key; '\b' is Backspace.
void TypeAtFocus(const QString& strKeys);

// Runs fn on a turn of whatever event loop is running (a modal dialog's, a
// menu's) once find() returns a widget, polling until then. The returned timer
// is gone once fn has run; delete it to stop waiting.
QPointer<QTimer> WhenShown(const std::function<QWidget*()>& find, const std::function<void(QWidget*)>& fn);
