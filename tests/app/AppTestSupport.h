#pragma once
// The dialog tests' fixture: the dialog driver with its settings in a scratch
// folder, another scratch folder for packet files, and no platform fault left
// armed once a test is over.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/Fault.h"
#include "support/DialogDriver.h"
#include "support/PeerHost.h"
#include "transfer/RescueClientSocket.h"

// A base of its own so that the folders exist before the driver roots the
// settings in one of them.
struct SAppTestFolders
{
    CTempDir m_settings;
    CTempDir m_files;
};

class CAppTest : public ::testing::Test, protected SAppTestFolders, public CDialogDriver
{
protected:
    CAppTest() : CDialogDriver(m_settings.Path()) {}
    void TearDown() override { KitDisarmFaults(); }

    // A dialog that has pressed Send with a 64 MiB packet file for peer; with
    // a peer that stops reading early, the sender stays in the middle of it.
    std::unique_ptr<CRescueClientDlg> SendBigFile(const CPeerLines& peer)
    {
        auto pDlg = OpenDialog(peer.GetPort());
        EnterTarget(*pDlg, "127.0.0.1", m_files.MakeSparseFile("big.hvp", 64ull << 20));
        Click(*pDlg, IDC_SEND);
        return pDlg;
    }
    // Chooses a command of the dialog's context menu by its text (without
    // its '&'), as a right click and Enter would.
    static void ChooseFromMenu(CRescueClientDlg& dlg, const QString& strCommand)
    {
        ChooseFromMenu(dlg, [strCommand](const QAction& action) {
            return QString(action.text()).remove('&') == strCommand;
        });
    }
    // The same by the command's id, whatever its words in the program's language.
    static void ChooseCommand(CRescueClientDlg& dlg, unsigned nCommand)
    {
        ChooseFromMenu(dlg, [nCommand](const QAction& action) { return action.data().toUInt() == nCommand; });
    }
    static void ChooseFromMenu(CRescueClientDlg& dlg, const std::function<bool(const QAction&)>& isChosen)
    {
        WhenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                  [isChosen](QWidget* pWidget) {
                      auto* pMenu = static_cast<QMenu*>(pWidget);
                      for (QAction* pAction : pMenu->actions()) {
                          if (isChosen(*pAction)) {
                              pMenu->setActiveAction(pAction);
                              QTest::keyClick(pMenu, Qt::Key_Return);
                              return;
                          }
                      }
                      pMenu->close();
                  });
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), dlg.mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(&dlg, &click);
    }
    static bool WaitTransferring(const CRescueClientDlg& dlg)
    {
        return ServeUntil([&] { return dlg.GetSocket() && dlg.GetSocket()->IsTransferring(); });
    }
};

// A transfer waiting for the grant: a simulated MCU that never grants, and a
// dialog opened on it with a small packet file entered. Once WaitAnnounced()
// (or Send(), which presses Send first) has returned true, the file is open,
// the MCU has the start request, and the transfer waits for a grant that
// never comes.
struct SAwaitingGrant
{
    static constexpr std::uint64_t FILE_SIZE = 3000;

    SAwaitingGrant(CDialogDriver& driver, const CTempDir& files)
        : strFile(files.MakeFile("zm.hvp", FILE_SIZE))
    {
        if (peer.IsRunning()) {
            pDlg = driver.OpenDialog(peer.GetPort());
            CDialogDriver::EnterTarget(*pDlg, "127.0.0.1", strFile);
        }
    }
    // The MCU runs and the dialog is open, the file entered.
    bool IsReady() const { return pDlg != nullptr; }
    bool WaitAnnounced() const
    {
        return ServeUntil([&] {
            return pDlg->GetSocket() && pDlg->GetSocket()->GetPhase() == ETransferPhase::AwaitingGrant;
        });
    }
    bool Send() const
    {
        CDialogDriver::Click(*pDlg, IDC_SEND);
        return WaitAnnounced();
    }

    CPeerHost peer{{"--no-grant"}};
    std::string strFile;
    std::unique_ptr<CRescueClientDlg> pDlg;
};
