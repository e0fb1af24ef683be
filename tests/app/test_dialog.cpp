// The main dialog against the real simulated MCU: real widgets offscreen, a
// person's answers from a script.

#include <algorithm>
#include <cerrno>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "AppTestSupport.h"
#include "app/AboutDlg.h"
#include "app/dialogkit/IPAddressCtrl.h"
#include "app/dialogkit/QtMessageBoxes.h"
#include "kit/ErrorText.h"
#include "kit/Fault.h"
#include "kit/File.h"
#include "support/PlatformErrors.h"
#include "transfer/RescueClientSocket.h"

namespace {
using namespace std::chrono_literals;

const char TERMINATE_QUESTION[] =
    "The ZentroMax packet file is transfering,\ndo you really want to terminate it?";
const char REBOOT_QUESTION[] = "System is rescued successfully. Reboot system now?";
const char APP_TITLE[] = "Rescue Client for ZentroMax";

class CDialogTest : public CAppTest
{
protected:
    // Waits for the peer's line for the (first) connection.
    static std::string DoneLine(CPeerHost& peer)
    {
        EXPECT_TRUE(peer.WaitForLine("done", 30s));
        return peer.FindLine("done");
    }
};

TEST_F(CDialogTest, SendRunsAWholeTransferAndReturnsToIdle)
{
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::size_t nSize = 700 * 1024 + 517;
    const std::string strFile = m_files.MakeFile("zm-4100.hvp", nSize);
    // Taken first: on Windows the file is shut to readers until the sender,
    // still hashing after the verdict has come, lets go of it.
    const std::string strSha256 = Sha256Hex(strFile);
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    std::vector<int> positions;
    QObject::connect(ProgressBar(*pDlg), &QProgressBar::valueChanged, [&](int n) { positions.push_back(n); });
    m_boxes.Script({IDYES});

    Click(*pDlg, IDC_SEND);
    const std::string strLine = DoneLine(peer);
    ASSERT_TRUE(ServeUntil([&] { return IsEnabled(*pDlg, IDC_SEND); }));

    EXPECT_EQ(LineField(strLine, "name"), "zm-4100.hvp");
    EXPECT_EQ(LineField(strLine, "bytes"), std::to_string(nSize));
    EXPECT_EQ(LineField(strLine, "sha256"), strSha256);
    EXPECT_EQ(LineField(strLine, "status"), "0");
    EXPECT_EQ(LineField(strLine, "reboot"), "yes");
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{REBOOT_QUESTION});
    // The bar climbed through the transfer to its end, and went back to 0 at the result.
    ASSERT_GE(positions.size(), 3u);
    EXPECT_GT(positions.front(), 0);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end() - 1));
    EXPECT_EQ(positions[positions.size() - 2], 1000);
    EXPECT_EQ(positions.back(), 0);
    EXPECT_EQ(ProgressBar(*pDlg)->value(), 0);
    EXPECT_TRUE(pDlg->isVisible());
}

TEST_F(CDialogTest, EnterInTheFileNameBoxSends)
{
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = m_files.MakeFile("enter.hvp", 4000);
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    ASSERT_EQ(QApplication::focusWidget(), FileNameEdit(*pDlg));

    QTest::keyClick(FileNameEdit(*pDlg), Qt::Key_Return);
    const std::string strLine = DoneLine(peer);
    EXPECT_EQ(LineField(strLine, "bytes"), "4000");
    EXPECT_EQ(LineField(strLine, "reboot"), "no");
    EXPECT_TRUE(pDlg->isVisible());
}

TEST_F(CDialogTest, RefusedConnectionShowsTheSystemsTextAndTheNextSendStartsAfresh)
{
    unsigned nClosedPort = 0;
    {
        CPeerHost gone;
        ASSERT_TRUE(gone.IsRunning());
        nClosedPort = gone.GetPort();
    }
    const std::string strFile = m_files.MakeFile("zm.hvp", 3000);
    auto pDlg = OpenDialog(nClosedPort);
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    // Under the box, the status line already says how it ended, where, and
    // what to check; no "Connecting to" is left behind it.
    m_boxes.NoteAtOpen([&] {
        const bool bMarked = !pDlg->GetDlgItem(IDC_STATUSMARK)->isHidden();
        return (bMarked ? "[failed] " : "") +
               static_cast<QLabel*>(pDlg->GetDlgItem(IDC_STATUS))->toolTip().toStdString();
    });

    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil([&] { return !m_boxes.Shown().empty() && IsEnabled(*pDlg, IDC_SEND); }));
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    const std::string& strAtBox = m_boxes.Shown()[0].strAtOpen;
    EXPECT_TRUE(strAtBox.starts_with("[failed] Could not connect to 127.0.0.1 at ")) << strAtBox;
    EXPECT_TRUE(strAtBox.ends_with(" Check the address and that the MCU is in rescue mode.")) << strAtBox;
    EXPECT_EQ(m_boxes.Shown()[0].strText, GetSystemErrorText(ERR_CONNECTION_REFUSED));
    EXPECT_EQ(m_boxes.Shown()[0].strCaption, APP_TITLE);
    EXPECT_EQ(m_boxes.Shown()[0].nType, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(ProgressBar(*pDlg)->value(), 0);

    // The failed client socket is still held; Send replaces it.
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    pDlg->SetPort(peer.GetPort());
    m_boxes.Clear();
    Click(*pDlg, IDC_SEND);
    const std::string strLine = DoneLine(peer);
    EXPECT_EQ(LineField(strLine, "bytes"), "3000");
    EXPECT_EQ(LineField(strLine, "status"), "0");
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{REBOOT_QUESTION});
}

struct SSendFailure
{
    const char* pszName;
    EFaultPoint point;
    int nError;
    const char* pszText; // null: the system's text for nError
    const char* pszCaption;
    unsigned nType;
};

void PrintTo(const SSendFailure& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class CSendFailureTest : public CAppTest, public ::testing::WithParamInterface<SSendFailure>
{
};

// Failures before any connection: one box each, and Send stays usable.
const SSendFailure g_sendFailures[] = {
    {"NoSocket", EFaultPoint::Socket, EMFILE, "Cannot create a socket!", "Warning", MB_OK | MB_ICONWARNING},
    {"ConnectFailsAtOnce", EFaultPoint::Connect, ENETUNREACH, nullptr, APP_TITLE, MB_OK | MB_ICONEXCLAMATION},
};

TEST_P(CSendFailureTest, ShowsOneBoxAndLeavesSendEnabled)
{
    const SSendFailure& c = GetParam();
    auto pDlg = OpenDialog(RESCUE_PORT);
    EnterTarget(*pDlg, "127.0.0.1", m_files.MakeFile("zm.hvp", 100));
    KitArmFault(c.point, c.nError);

    Click(*pDlg, IDC_SEND);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].strText, c.pszText ? c.pszText : GetSystemErrorText(c.nError));
    EXPECT_EQ(m_boxes.Shown()[0].strCaption, c.pszCaption);
    EXPECT_EQ(m_boxes.Shown()[0].nType, c.nType);
    EXPECT_TRUE(IsEnabled(*pDlg, IDC_SEND));
    ASSERT_NE(pDlg->GetSocket(), nullptr);
    EXPECT_FALSE(pDlg->GetSocket()->IsTransferring());
}

INSTANTIATE_TEST_SUITE_P(Send, CSendFailureTest, ::testing::ValuesIn(g_sendFailures),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CDialogTest, CloseAsksNothingWhenConnectedButNotGranted)
{
    SAwaitingGrant waiting(*this, m_files);
    ASSERT_TRUE(waiting.IsReady());
    // Connected: the file is open and announced.
    ASSERT_TRUE(waiting.Send());
    CRescueClientDlg& dlg = *waiting.pDlg;

    Click(dlg, IDCANCEL);
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.GetSocket()->IsOpen());
    EXPECT_EQ(LineField(DoneLine(waiting.peer), "end"), "no");
}

TEST_F(CDialogTest, TerminateQuestionNoKeepsTheTransferYesEndsItAndItsSender)
{
    // The peer stops reading, so the sender stays in the middle of the file.
    CPeerHost peer({"--stop-reading-after", "65536"});
    ASSERT_TRUE(peer.IsRunning());
    auto pDlg = SendBigFile(peer);
    ASSERT_TRUE(WaitTransferring(*pDlg));
    const CRescueClientSocket* pSocket = pDlg->GetSocket();

    m_boxes.Script({IDNO});
    Click(*pDlg, IDCANCEL);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].strText, TERMINATE_QUESTION);
    EXPECT_EQ(m_boxes.Shown()[0].strCaption, "Warnning");
    EXPECT_EQ(m_boxes.Shown()[0].nType, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    EXPECT_TRUE(pDlg->isVisible());
    EXPECT_TRUE(pSocket->IsTransferring());
    EXPECT_FALSE(pSocket->HasSenderEnded());
    EXPECT_FALSE(IsEnabled(*pDlg, IDC_SEND));

    m_boxes.Script({IDYES});
    Click(*pDlg, IDCANCEL);
    EXPECT_EQ(m_boxes.Shown().size(), 2u);
    EXPECT_FALSE(pDlg->isVisible());
    EXPECT_EQ(pDlg->GetSocket(), pSocket);
    EXPECT_FALSE(pSocket->IsOpen());
    EXPECT_TRUE(pSocket->HasSenderEnded()); // Close waited for it
}

TEST_F(CDialogTest, ClosingWhileTheSenderFloodsProgressDoesNotDeadlock)
{
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", m_files.MakeSparseFile("flood.hvp", 256ull << 20));
    // Close is pressed from the event loop as soon as progress flows: the
    // sender is then blocked in its next synchronous progress call.
    bool bClosePressed = false;
    QObject::connect(ProgressBar(*pDlg), &QProgressBar::valueChanged, pDlg.get(), [&](int n) {
        if (n > 0 && !bClosePressed) {
            bClosePressed = true;
            QTimer::singleShot(0, pDlg.get(), [&] { Click(*pDlg, IDCANCEL); });
        }
    });
    m_boxes.Script({IDYES});

    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil([&] { return bClosePressed && !pDlg->isVisible(); }, 60s));
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{TERMINATE_QUESTION});
    EXPECT_TRUE(pDlg->GetSocket()->HasSenderEnded());
    EXPECT_EQ(LineField(DoneLine(peer), "end"), "no");
}

TEST_F(CDialogTest, SenderThatWillNotEndIsLeftRunningAndTheDialogStillCloses)
{
    // The sender's first read of the packet file hangs (a dead disk, say),
    // where no stop request reaches it.
    const std::string strFile = m_files.MakeFile("stuck.hvp", 100 * 1024);
    KitArmFault(EFaultPoint::Hang, 0);
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil([&] { return KitHungCount() == 1; }));
    const CRescueClientSocket* pSocket = pDlg->GetSocket();
    ASSERT_TRUE(pSocket->IsTransferring());

    m_boxes.Script({IDYES});
    // The wait keeps the dialog served (its timers, its painting): a timer due
    // meanwhile runs inside it, after the stop and before the sender is given up.
    bool bServedDuringTheWait = false;
    QTimer::singleShot(0, pDlg.get(), [&] {
        bServedDuringTheWait =
            pDlg->GetSocket() == pSocket && !pSocket->IsOpen() && !pSocket->HasSenderEnded();
    });
    Click(*pDlg, IDCANCEL); // returns after the full wait for the sender
    EXPECT_TRUE(bServedDuringTheWait);
    EXPECT_FALSE(pDlg->isVisible());
    EXPECT_EQ(pDlg->GetSocket(), nullptr);
    EXPECT_FALSE(pSocket->IsOpen());
    EXPECT_FALSE(pSocket->HasSenderEnded());
    pDlg.reset();
    // The abandoned client socket no longer keeps the file from later Sends
    // (Windows cannot give up a hung reader's hold: its share mode lasts as
    // long as the handle).
#ifndef _WIN32
    CFile next;
    EXPECT_TRUE(next.OpenReadExclusive(strFile)) << GetSystemErrorText(next.GetLastError());
#endif

    // The abandoned client socket outlives the dialog for its sender, which
    // ends on its own once its read returns.
    KitDisarmFaults();
    EXPECT_TRUE(ServeUntil([&] { return pSocket->HasSenderEnded(); }));
}

struct SProgressRow
{
    const char* pszName;
    WPARAM nSent;
    int nShown;
};

void PrintTo(const SProgressRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CProgressBarTest : public CDialogTest, public ::testing::WithParamInterface<SProgressRow>
{
};

TEST_P(CProgressBarTest, ProgressBeyondTheScaleShowsTheBarFull)
{
    const SProgressRow& row = GetParam();
    auto pDlg = OpenDialog();
    EXPECT_EQ(ProgressBar(*pDlg)->value(), 0); // idle at opening
    EXPECT_EQ(ProgressBar(*pDlg)->minimum(), 0);
    EXPECT_EQ(ProgressBar(*pDlg)->maximum(), 1000);
    pDlg->SendMessage(WM_TRANSFER_PROGRESS, row.nSent);
    EXPECT_EQ(ProgressBar(*pDlg)->value(), row.nShown) << "for " << row.nSent;
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, CProgressBarTest,
    ::testing::Values(SProgressRow{.pszName = "First", .nSent = 1, .nShown = 1},
                      SProgressRow{.pszName = "Midway", .nSent = 420, .nShown = 420},
                      SProgressRow{.pszName = "Full", .nSent = 1000, .nShown = 1000},
                      SProgressRow{.pszName = "OneBeyond", .nSent = 1001, .nShown = 1000},
                      // Beyond what 32 bits hold.
                      SProgressRow{.pszName = "FarBeyond", .nSent = 5000000000, .nShown = 1000}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CDialogTest, AboutItemOfTheWindowMenuOpensTheAboutBox)
{
    auto pDlg = OpenDialog();
    std::string strItem, strCaption;
    std::vector<std::string> texts;
    bool bAboutClosed = false;
    WhenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
              [&](QWidget* pWidget) {
                  auto* pMenu = static_cast<QMenu*>(pWidget);
                  QAction* pAbout = nullptr;
                  for (QAction* pAction : pMenu->actions())
                      if (!pAction->isSeparator())
                          pAbout = pAction;
                  ASSERT_NE(pAbout, nullptr);
                  strItem = pAbout->text().toStdString();
                  WhenShown([] { return qobject_cast<CAboutDlg*>(QApplication::activeModalWidget()); },
                            [&](QWidget* pAboutBox) {
                                strCaption = pAboutBox->windowTitle().toStdString();
                                for (const QLabel* pLabel : pAboutBox->findChildren<QLabel*>())
                                    texts.push_back(pLabel->text().toStdString());
                                QTest::keyClick(pAboutBox, Qt::Key_Escape);
                                bAboutClosed = !pAboutBox->isVisible();
                            });
                  pMenu->setActiveAction(pAbout);
                  QTest::keyClick(pMenu, Qt::Key_Return);
              });

    // A right click on the dialog; returns once the menu and the box are closed.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), pDlg->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(pDlg.get(), &click);

    EXPECT_EQ(strItem, "&About mendkit...");
    EXPECT_EQ(strCaption, "About Rescue Client for Zentro");
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "Zentro Packet File Transfer for Rescue Mode\nVersion 1.0"),
        texts.end());
    EXPECT_TRUE(bAboutClosed);
    EXPECT_TRUE(pDlg->isVisible());
}

TEST_F(CDialogTest, DroppedFileFillsTheNameBoxAndKeepsTheTypedAddress)
{
    auto pDlg = OpenDialog();
    const std::string strFile = m_files.MakeFile("dropped.hvp", 10);
    AddressCtrl(*pDlg)->setFocus(Qt::TabFocusReason);
    TypeAtFocus("10.0.0.7");

    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent enterText(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pDlg.get(), &enterText);
    EXPECT_FALSE(enterText.isAccepted());

    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(strFile))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pDlg.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pDlg.get(), &drop);

    EXPECT_EQ(FileNameEdit(*pDlg)->text().toStdString(), strFile);
    EXPECT_EQ(AddressCtrl(*pDlg)->GetText().toStdString(), "10.0.0.7");
}

struct SBrowseRow
{
    const char* pszName;
    bool bOpen; // the operator presses Open, not Cancel
};

void PrintTo(const SBrowseRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CBrowseTest : public CDialogTest, public ::testing::WithParamInterface<SBrowseRow>
{
};

TEST_P(CBrowseTest, BrowseFillsTheNameBoxOnOpenOnly)
{
    const SBrowseRow& row = GetParam();
    auto pDlg = OpenDialog();
    const std::string strFile = m_files.MakeFile("picked.hvp", 10);
    QStringList filters;
    WhenShown([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
              [&](QWidget* pWidget) {
                  auto* pFileDlg = static_cast<QFileDialog*>(pWidget);
                  filters = pFileDlg->nameFilters();
                  ChooseInFileDialog(pFileDlg, QString::fromStdString(strFile), row.bOpen);
              });
    Click(*pDlg, IDC_BROWSE);
    // Windows' own words there, where "*.*" matches every file; elsewhere
    // Qt filters by the pattern in the text: "*" shows files without a dot too.
#ifdef _WIN32
    EXPECT_EQ(filters, QStringList({"Halvern Packet Files (*.hvp)", "All Files (*.*)"}));
#else
    EXPECT_EQ(filters, QStringList({"Halvern Packet Files (*.hvp)", "All Files (*)"}));
#endif
    EXPECT_EQ(FileNameEdit(*pDlg)->text().toStdString(), row.bOpen ? strFile : "");
}

INSTANTIATE_TEST_SUITE_P(Dialog, CBrowseTest,
                         ::testing::Values(SBrowseRow{.pszName = "Cancelled", .bOpen = false},
                                           SBrowseRow{.pszName = "Opened", .bOpen = true}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CDialogTest, BrowseOpensInTheCurrentFilesFolderAndTakesATypedNameAsItIs)
{
    // A packet file without a dot in its name, and a decoy with the default
    // extension added: the typed name must win.
    CTempDir other;
    const std::string strCurrent = other.MakeFile("current.hvp", 10);
    const std::string strPlain = other.MakeFile("zentro-image", 10);
    other.MakeFile("zentro-image.hvp", 10);
    auto pDlg = OpenDialog();
    FileNameEdit(*pDlg)->setText(QString::fromStdString(strCurrent));
    QString strOpenedIn;
    WhenShown([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
              [&](QWidget* pWidget) {
                  auto* pFileDlg = static_cast<QFileDialog*>(pWidget);
                  strOpenedIn = pFileDlg->directory().absolutePath();
                  auto* pNameEdit = pFileDlg->findChild<QLineEdit*>("fileNameEdit");
                  ASSERT_NE(pNameEdit, nullptr);
                  // Typed as a person types, into the focused name box.
                  pFileDlg->activateWindow();
                  ASSERT_TRUE(QTest::qWaitForWindowActive(pFileDlg));
                  pNameEdit->setFocus();
                  pNameEdit->selectAll();
                  QTest::keyClicks(pNameEdit, "zentro-image");
                  FinishFileDialog(pFileDlg, [pFileDlg] {
                      QDialog* pAsDialog = pFileDlg;
                      pAsDialog->accept();
                  });
              });
    Click(*pDlg, IDC_BROWSE);
    EXPECT_EQ(strOpenedIn.toStdString(), other.Path());
    EXPECT_EQ(FileNameEdit(*pDlg)->text().toStdString(), strPlain);
}

TEST_F(CDialogTest, TabVisitsTheControlsInTemplateOrder)
{
    auto pDlg = OpenDialog();
    const auto itemWithFocus = [&] {
        for (const int nID :
             {IDC_IPADDRESS, IDC_FIND, IDC_FILENAME, IDC_BROWSE, IDC_SEND, int{IDCANCEL}, IDC_MORE})
            if (QWidget* pItem = pDlg->GetDlgItem(nID);
                pItem == QApplication::focusWidget() || pItem->isAncestorOf(QApplication::focusWidget()))
                return nID;
        return 0;
    };
    // Start in the address control's third field: Tab leaves the whole control.
    AddressCtrl(*pDlg)->setFocus(Qt::TabFocusReason);
    TypeAtFocus("1.2.");
    std::vector<int> visited;
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(itemWithFocus());
    }
    // Find… and More each follow the control they serve.
    EXPECT_EQ(visited, (std::vector<int>{IDC_FIND, IDC_FILENAME, IDC_BROWSE, IDC_SEND, IDCANCEL, IDC_MORE,
                                         IDC_IPADDRESS}));
}
} // namespace

namespace {
TEST(QtMessageBoxes, BoxIsWideEnoughForItsCaption)
{
    CQtMessageBoxes boxes;
    AfxSetAppName("Rescue Client for ZentroMax");
    int nWidth = 0;
    QString strCaption;
    WhenShown([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
              [&](QWidget* pWidget) {
                  nWidth = pWidget->width();
                  strCaption = pWidget->windowTitle();
                  static_cast<QMessageBox*>(pWidget)->accept();
              });
    // The shortest text the program shows under its longest caption.
    EXPECT_EQ(AfxMessageBox("Invalid channel number!", MB_OK, &boxes), IDOK);
    EXPECT_EQ(strCaption.toStdString(), "Rescue Client for ZentroMax");
    EXPECT_GE(nWidth, CQtMessageBoxes::MinimumWidthFor(strCaption));
}

struct SDefaultButtonRow
{
    const char* pszName;
    unsigned nType;
    QMessageBox::StandardButton eDefault;
};

void PrintTo(const SDefaultButtonRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CDefaultButtonTest : public ::testing::TestWithParam<SDefaultButtonRow>
{
};

// The real boxes: Enter's button as the caller names it, and a box the program
// closes (a question that no longer applies) answers neither Yes nor No.
TEST_P(CDefaultButtonTest, DefaultButtonAsAskedAndClosedByTheProgram)
{
    const SDefaultButtonRow& row = GetParam();
    CQtMessageBoxes boxes;
    QMessageBox::StandardButton eDefault = QMessageBox::NoButton;
    bool bClosed = false;
    WhenShown([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
              [&](QWidget* pWidget) {
                  auto* pBox = static_cast<QMessageBox*>(pWidget);
                  eDefault = pBox->standardButton(pBox->defaultButton());
                  bClosed = boxes.CloseBox();
              });
    EXPECT_EQ(boxes.MessageBox("Send it anyway?", "Rescue Client for ZentroMax", row.nType), IDCANCEL);
    EXPECT_TRUE(bClosed);
    EXPECT_EQ(eDefault, row.eDefault);
    EXPECT_FALSE(boxes.CloseBox()) << "no box is open any more";
}

INSTANTIATE_TEST_SUITE_P(QtMessageBoxes, CDefaultButtonTest,
                         ::testing::Values(SDefaultButtonRow{.pszName = "YesByDefault",
                                                             .nType = MB_YESNO | MB_ICONQUESTION,
                                                             .eDefault = QMessageBox::Yes},
                                           SDefaultButtonRow{.pszName = "NoWhenNamed",
                                                             .nType = MB_YESNO | MB_ICONQUESTION |
                                                                      MB_DEFBUTTON2,
                                                             .eDefault = QMessageBox::No}),
                         [](const auto& info) { return std::string(info.param.pszName); });
} // namespace
