// What the dialog does for its operator before and around a transfer: the
// checks before any connection, the inputs locked while a transfer runs, the
// operator's stop, names for accessibility tools and the command line.

#include <cerrno>
#include <climits>
#include <filesystem>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include "AppTestSupport.h"
#include "Version.h"
#include "app/FindMcuDlg.h"
#include "app/StatusText.h"
#include "app/dialogkit/IPAddressCtrl.h"
#include "kit/ErrorText.h"
#include "kit/Fault.h"
#include "kit/KitTypes.h"
#include "support/PlatformErrors.h"
#include "transfer/RescueClientSocket.h"

namespace {
using namespace std::chrono_literals;

const char APP_TITLE[] = "Rescue Client for ZentroMax";
const char TERMINATE_QUESTION[] =
    "The ZentroMax packet file is transfering,\ndo you really want to terminate it?";

enum class ETarget
{
    GoodFile,
    NoName,
    Missing,
    Folder,
    Unreadable, // the open is refused (root reads everything, so injected)
    Fifo,       // a device name on Windows, which has no FIFOs in folders
};

struct STargetCheck
{
    const char* pszName;
    const char* pszAddress;
    ETarget eTarget;
    const char* pszText; // "{file}" stands for the path, "{system}" for nSystemError's text
    int nSystemError = 0;
};

void PrintTo(const STargetCheck& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class CTargetCheckTest : public CAppTest, public ::testing::WithParamInterface<STargetCheck>
{
};

const STargetCheck g_targetChecks[] = {
    {"UnspecifiedAddress", "0.0.0.0", ETarget::GoodFile,
     "Please enter the MCU's IP address: 0.0.0.0 reaches no MCU."},
    {"NoFileName", "127.0.0.1", ETarget::NoName, "Please choose the packet file to send."},
    {"MissingFile", "127.0.0.1", ETarget::Missing, "Cannot open the file {file}\n{system}", ERR_NO_SUCH_FILE},
    {"Folder", "127.0.0.1", ETarget::Folder, "Cannot open the file {file}\n{system}", ERR_IS_A_FOLDER},
    {"Unreadable", "127.0.0.1", ETarget::Unreadable, "Cannot open the file {file}\n{system}",
     ERR_ACCESS_DENIED},
    {"Fifo", "127.0.0.1", ETarget::Fifo, "Cannot open the file {file}\n{system}", ERROR_NOT_REGULAR_FILE},
};

TEST_P(CTargetCheckTest, SendTellsWhyAndConnectsNowhere)
{
    const STargetCheck& c = GetParam();
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    std::string strPath;
    switch (c.eTarget) {
    case ETarget::GoodFile:
    case ETarget::Unreadable:
        strPath = m_files.MakeFile("zm.hvp", 3000);
        break;
    case ETarget::NoName:
        break;
    case ETarget::Missing:
        strPath = m_files.File("gone.hvp");
        break;
    case ETarget::Folder:
        strPath = m_files.Path();
        break;
    case ETarget::Fifo:
#ifdef _WIN32
        strPath = m_files.File("nul.hvp");
#else
        strPath = m_files.File("pipe.hvp");
        ASSERT_EQ(QProcess::execute("mkfifo", {QString::fromStdString(strPath)}), 0);
#endif
        break;
    }
    if (c.eTarget == ETarget::Unreadable)
        KitArmFault(EFaultPoint::Open, ERR_ACCESS_DENIED);
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, c.pszAddress, strPath);

    Click(*pDlg, IDC_SEND);
    std::string strText = c.pszText;
    if (const auto nAt = strText.find("{file}"); nAt != std::string::npos)
        strText.replace(nAt, 6, strPath);
    if (const auto nAt = strText.find("{system}"); nAt != std::string::npos)
        strText.replace(nAt, 8, GetSystemErrorText(c.nSystemError));
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].strText, strText);
    EXPECT_EQ(m_boxes.Shown()[0].strCaption, APP_TITLE);
    EXPECT_EQ(m_boxes.Shown()[0].nType, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(pDlg->GetSocket(), nullptr) << "a socket was made";
    EXPECT_TRUE(IsEnabled(*pDlg, IDC_SEND));
    EXPECT_TRUE(IsEnabled(*pDlg, IDC_FILENAME));
    // Settings are written on every Send, checks or not.
    EXPECT_EQ(StoredFileName(), strPath);
    peer.Stop();
    EXPECT_EQ(peer.FindLine("done"), "") << "the MCU was contacted";
}

INSTANTIATE_TEST_SUITE_P(Send, CTargetCheckTest, ::testing::ValuesIn(g_targetChecks),
                         [](const auto& info) { return std::string(info.param.pszName); });

class COperatorTest : public CAppTest
{
protected:
    // Opens the dialog's context menu with a right click and, while it is
    // open, hands it to fn; returns once the menu has closed.
    static void WithContextMenu(CRescueClientDlg& dlg, const std::function<void(QMenu&)>& fn)
    {
        WhenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                  [&](QWidget* pWidget) { fn(*static_cast<QMenu*>(pWidget)); });
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), dlg.mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(&dlg, &click);
    }
    static QAction* FindAction(QMenu& menu, const QString& strText)
    {
        for (QAction* pAction : menu.actions())
            if (pAction->text() == strText)
                return pAction;
        return nullptr;
    }
    static bool Accepts(CRescueClientDlg& dlg, const std::string& strFile)
    {
        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(QString::fromStdString(strFile))});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &enter);
        return enter.isAccepted();
    }
    static void ExpectInputsEnabled(const CRescueClientDlg& dlg, bool bEnabled)
    {
        for (const int nID : {IDC_IPADDRESS, IDC_FILENAME, IDC_BROWSE})
            EXPECT_EQ(dlg.GetDlgItem(nID)->isEnabled(), bEnabled) << "control " << nID;
        EXPECT_TRUE(dlg.GetDlgItem(IDCANCEL)->isEnabled());
    }
};

// A wait past its usual time (shortened here) counts on and says what to do,
// and it still ends only when the operator says so.
TEST_F(COperatorTest, ALongWaitForTheGrantGetsAdviceAndNoTimeout)
{
    SAwaitingGrant waiting(*this, m_files);
    ASSERT_TRUE(waiting.IsReady());
    auto& pDlg = waiting.pDlg;
    pDlg->SetWaitAdvice({1s, 1s});
    ASSERT_TRUE(waiting.Send());
    const auto* pStatus = static_cast<QLabel*>(pDlg->GetDlgItem(IDC_STATUS));
    ASSERT_TRUE(ServeUntil([&] { return pStatus->toolTip().contains("Stop transfer ends the wait."); }))
        << pStatus->toolTip().toStdString();
    EXPECT_TRUE(
        pStatus->toolTip().startsWith(QString::fromUtf8("Waiting for the MCU to grant a channel\u2026 0:0")))
        << pStatus->toolTip().toStdString();
    EXPECT_TRUE(pStatus->accessibleName().contains("Stop transfer ends the wait."))
        << "heard once, as it comes";
    EXPECT_EQ(pDlg->GetSocket()->GetPhase(), ETransferPhase::AwaitingGrant) << "advice, never a timeout";
}

TEST_F(COperatorTest, InputsAreLockedWhileAClientSocketIsActiveAndStopTransferUnlocksThem)
{
    SAwaitingGrant waiting(*this, m_files);
    ASSERT_TRUE(waiting.IsReady());
    const std::string strOther = m_files.MakeFile("other.hvp", 10);
    auto& pDlg = waiting.pDlg;
    ExpectInputsEnabled(*pDlg, true);
    bool bStopEnabled = true;
    WithContextMenu(*pDlg, [&](QMenu& menu) {
        QAction* pStop = FindAction(menu, "&Stop transfer");
        ASSERT_NE(pStop, nullptr);
        bStopEnabled = pStop->isEnabled();
        menu.close();
    });
    EXPECT_FALSE(bStopEnabled) << "nothing to stop before Send";

    Click(*pDlg, IDC_SEND);
    ExpectInputsEnabled(*pDlg, false);
    // Connected and announced; the MCU never grants.
    ASSERT_TRUE(waiting.WaitAnnounced());
    ExpectInputsEnabled(*pDlg, false);
    EXPECT_FALSE(Accepts(*pDlg, strOther));

    WithContextMenu(*pDlg, [&](QMenu& menu) {
        QAction* pStop = FindAction(menu, "&Stop transfer");
        ASSERT_NE(pStop, nullptr);
        bStopEnabled = pStop->isEnabled();
        menu.setActiveAction(pStop);
        QTest::keyClick(&menu, Qt::Key_Return);
    });
    EXPECT_TRUE(bStopEnabled);
    EXPECT_TRUE(m_boxes.Texts().empty()) << "before the grant, as Close, it asks nothing";
    EXPECT_TRUE(pDlg->isVisible()) << "Stop transfer keeps the program open";
    EXPECT_FALSE(pDlg->GetSocket()->IsOpen());
    EXPECT_TRUE(IsEnabled(*pDlg, IDC_SEND));
    EXPECT_EQ(ProgressBar(*pDlg)->value(), 0);
    ExpectInputsEnabled(*pDlg, true);
    EXPECT_TRUE(Accepts(*pDlg, strOther));
    // The MCU reports each connection as it ends.
    ASSERT_TRUE(waiting.peer.WaitForLine("done"));
    EXPECT_EQ(LineField(waiting.peer.FindLine("done"), "end"), "no");
}

TEST_F(COperatorTest, NoToStopTransferKeepsItRunning)
{
    // The MCU stops reading, so the sender stays in the middle of the file.
    CPeerHost peer({"--stop-reading-after", "65536"});
    ASSERT_TRUE(peer.IsRunning());
    auto pDlg = SendBigFile(peer);
    ASSERT_TRUE(WaitTransferring(*pDlg));

    // By keyboard alone: Shift+F10 opens the context menu, S is Stop transfer.
    m_boxes.Script({IDNO});
    bool bMenuShown = false;
    WhenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
              [&](QWidget* pMenu) {
                  bMenuShown = true;
                  QTest::keyClick(pMenu, Qt::Key_S);
              });
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : pDlg.get(), Qt::Key_F10,
                    Qt::ShiftModifier);
    EXPECT_TRUE(bMenuShown);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{TERMINATE_QUESTION});
    EXPECT_TRUE(pDlg->GetSocket()->IsOpen());
    ExpectInputsEnabled(*pDlg, false);
}

// One menu, two ways in: More shows the context menu's commands, and a
// command chosen there is carried out as from the context menu.
TEST_F(COperatorTest, MoreOpensTheContextMenu)
{
    auto pDlg = OpenDialog();
    const auto textsOf = [](const QMenu& menu) {
        std::vector<std::string> texts;
        for (const QAction* pAction : menu.actions())
            texts.push_back(pAction->text().toStdString());
        return texts;
    };
    std::vector<std::string> fromContext, fromMore;
    WithContextMenu(*pDlg, [&](QMenu& menu) {
        fromContext = textsOf(menu);
        menu.close();
    });
    const QMenu* pShown = nullptr;
    WhenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
              [&](QWidget* pWidget) {
                  auto* pMenu = static_cast<QMenu*>(pWidget);
                  pShown = pMenu;
                  fromMore = textsOf(*pMenu);
                  pMenu->setActiveAction(FindAction(*pMenu, "&Find MCUs…"));
                  QTest::keyClick(pMenu, Qt::Key_Return);
              });
    Click(*pDlg, IDC_MORE);
    ASSERT_NE(pShown, nullptr);
    EXPECT_EQ(fromMore, fromContext);
    EXPECT_EQ(fromMore,
              (std::vector<std::string>{"&Stop transfer", "&Copy details", "Copy the file's SHA-&256",
                                        "&Find MCUs…", "&History…", "", "&About mendkit..."}));
    const QWidget* pFind = pDlg->findChild<CFindMcuDlg*>();
    ASSERT_NE(pFind, nullptr);
    EXPECT_TRUE(pFind->isVisible());
}

TEST_F(COperatorTest, EveryControlHasAnAccessibleName)
{
    auto pDlg = OpenDialog();
    const auto nameOf = [](QWidget* pWidget) {
        QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(pWidget);
        return pAccessible ? pAccessible->text(QAccessible::Name).toStdString() : std::string("<none>");
    };
    const std::pair<QWidget*, const char*> named[] = {
        {AddressCtrl(*pDlg)->GetField(0), "MCU IP address, part 1 of 4"},
        {AddressCtrl(*pDlg)->GetField(1), "MCU IP address, part 2 of 4"},
        {AddressCtrl(*pDlg)->GetField(2), "MCU IP address, part 3 of 4"},
        {AddressCtrl(*pDlg)->GetField(3), "MCU IP address, part 4 of 4"},
        {AddressCtrl(*pDlg), "MCU IP address"},
        {FileNameEdit(*pDlg), "Packet file name"},
        {pDlg->GetDlgItem(IDC_BROWSE), "Browse"},
        {pDlg->GetDlgItem(IDC_SEND), "Send"},
        {pDlg->GetDlgItem(IDCANCEL), "Close"},
        {ProgressBar(*pDlg), "Transfer progress"},
        // The status line is named by what it says (its phase, without counters).
        {pDlg->GetDlgItem(IDC_STATUS), "Ready"},
    };
    for (const auto& [pWidget, pszName] : named)
        EXPECT_EQ(nameOf(pWidget), pszName);
    // Its description holds the whole line, counters and all, read on request:
    // at the first start, what to do.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(pDlg->GetDlgItem(IDC_STATUS))
                  ->text(QAccessible::Description)
                  .toStdString(),
              "Type the MCU's address or use Find\u2026, choose the packet file, press Send.");
    // The labels name their fields as a dialog manager pairs them.
    std::map<std::string, QWidget*> buddies;
    for (const QLabel* pLabel : pDlg->findChildren<QLabel*>())
        if (pLabel->buddy())
            buddies[pLabel->text().toStdString()] = pLabel->buddy();
    EXPECT_EQ(buddies["MCU IP Address:"], AddressCtrl(*pDlg));
    EXPECT_EQ(buddies["Filename:"], FileNameEdit(*pDlg));
}

TEST_F(COperatorTest, FileNamedOnTheCommandLineReplacesTheRememberedOne)
{
    const std::string strFile = m_files.MakeFile("from-file-manager.hvp", 10);
    m_app.WriteProfileString("options", "filename", "/srv/remembered.hvp");
    auto pDlg = std::make_unique<CRescueClientDlg>(nullptr, &m_boxes, &m_appSettings);
    pDlg->SetInitialFileName(strFile);
    pDlg->show();
    EXPECT_EQ(FileNameEdit(*pDlg)->text().toStdString(), strFile);
}

TEST_F(COperatorTest, FileNamedOnTheCommandLineThatDoesNotExistIsSaidAtOnce)
{
    const std::string strFile = m_files.File("never-downloaded.hvp");
    auto pDlg = std::make_unique<CRescueClientDlg>(nullptr, &m_boxes, &m_appSettings);
    pDlg->SetInitialFileName(strFile);
    pDlg->show();
    const QString strStatus = static_cast<QLabel*>(pDlg->GetDlgItem(IDC_STATUS))->toolTip();
    EXPECT_EQ(strStatus.toStdString(), "The packet file " + strFile + " does not exist.");
    EXPECT_FALSE(pDlg->GetDlgItem(IDC_STATUSMARK)->isHidden()) << "marked as a failure";
    EXPECT_TRUE(m_boxes.Shown().empty()) << "said on the status line, not in a box";
}

// The name is long enough to hide everything after it on the line's two rows.
TEST_F(COperatorTest, StatusLineKeepsTheNumbersAndTheOutcomeOfALongName)
{
    // Wide letters, within the 127 bytes the MCU is told.
    const std::string strName = "zentromax-4100-" + std::string(98, 'W') + "-r7.hvp"; // 120
    ASSERT_EQ(strName.size(), 120u);
    const std::string strFile = m_files.MakeFile(strName, 3 * 1024);
    auto pDlg = OpenDialog();
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    auto* pStatus = static_cast<QLabel*>(pDlg->GetDlgItem(IDC_STATUS));
    const auto fits = [&] {
        const QRect rc = pStatus->contentsRect();
        return pStatus->fontMetrics()
                   .boundingRect(QRect(0, 0, rc.width(), INT_MAX), Qt::TextWordWrap, pStatus->text())
                   .height() <= rc.height();
    };
    // Chosen, not sent: the size after the name, which gives way in its middle.
    EXPECT_TRUE(pStatus->text().endsWith(": 3 KiB")) << pStatus->text().toStdString();
    EXPECT_TRUE(pStatus->text().startsWith("zentromax-")) << pStatus->text().toStdString();
    EXPECT_NE(pStatus->text().indexOf(QChar(0x2026)), -1);
    EXPECT_TRUE(fits());
    EXPECT_EQ(pStatus->toolTip().toStdString(), strName + ": 3 KiB");
    EXPECT_EQ(pStatus->accessibleDescription(), pStatus->toolTip());

    // Sending: the numbers come first and stay whole.
    SStatusView view;
    view.ePhase = EStatusPhase::Sending;
    view.strAddress = "127.0.0.1";
    view.strFileName = strFile;
    view.progress.nFileSize = 262ull << 20;
    view.progress.nPayloadSent = 118ull << 20;
    view.progress.tTaken = std::chrono::steady_clock::now();
    view.progress.tStarted = view.progress.tTaken - 10s;
    pDlg->ShowStatus(FormatStatus(view));
    EXPECT_TRUE(pStatus->text().startsWith(QString::fromUtf8("Sending: 45 % \u00b7 118 of 262 MiB")))
        << pStatus->text().toStdString();
    EXPECT_NE(pStatus->text().indexOf(" left"), -1) << pStatus->text().toStdString();
    EXPECT_TRUE(fits());
    EXPECT_TRUE(pStatus->toolTip().endsWith(QString::fromStdString(strName)));
    EXPECT_EQ(pStatus->accessibleName().toStdString(), "Sending " + strName) << "the phase only";

    // An outcome with a long path: the path gives way, the outcome shows whole.
    view.ePhase = EStatusPhase::Ended;
    view.outcome.eKind = ETransferOutcome::FileReadFailed;
    view.outcome.nCode = 0;
    pDlg->ShowStatus(FormatStatus(view));
    EXPECT_TRUE(pStatus->text().endsWith("it is shorter than when it was opened."))
        << pStatus->text().toStdString();
    EXPECT_NE(pStatus->text().indexOf(QChar(0x2026)), -1) << pStatus->text().toStdString();
    EXPECT_TRUE(fits());
    EXPECT_TRUE(pStatus->toolTip().endsWith("it is shorter than when it was opened."));
    EXPECT_FALSE(pDlg->GetDlgItem(IDC_STATUSMARK)->isHidden());
}

struct SEmptyFileRow
{
    const char* pszName;
    int nAnswer;
    bool bSent;
};

// A 0-byte file is asked about, with No as the default button; Yes sends it.
TEST_F(COperatorTest, EmptyPacketFileIsQuestionedWithNoAsTheDefault)
{
    const SEmptyFileRow rows[] = {{"Yes", IDYES, true}, {"No", IDNO, false}};
    for (const SEmptyFileRow& row : rows) {
        SCOPED_TRACE(row.pszName);
        CPeerHost peer;
        ASSERT_TRUE(peer.IsRunning());
        const std::string strFile = m_files.MakeFile("half-downloaded.hvp", 0);
        auto pDlg = OpenDialog(peer.GetPort());
        EnterTarget(*pDlg, "127.0.0.1", strFile);
        m_boxes.Clear();
        m_boxes.Script({row.nAnswer, IDNO});
        Click(*pDlg, IDC_SEND);
        ASSERT_FALSE(m_boxes.Shown().empty());
        const SShownBox& box = m_boxes.Shown()[0];
        EXPECT_EQ(box.strText, "The packet file " + strFile + " is empty. Send it anyway?");
        EXPECT_EQ(box.strCaption, APP_TITLE);
        EXPECT_EQ(box.nType, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
        // Settings are written on every Send, whatever the answer.
        EXPECT_EQ(StoredFileName(), strFile);
        if (row.bSent) {
            ASSERT_TRUE(peer.WaitForLine("done"));
            EXPECT_EQ(LineField(peer.FindLine("done"), "bytes"), "0");
            ASSERT_TRUE(ServeUntil([&] { return pDlg->GetSocket() && pDlg->GetSocket()->HasEnded(); }));
        } else {
            EXPECT_EQ(pDlg->GetSocket(), nullptr) << "a socket was made";
            EXPECT_EQ(m_boxes.Shown().size(), 1u);
            peer.Stop();
            EXPECT_EQ(peer.FindLine("done"), "") << "the MCU was contacted";
        }
    }
}

struct SCommandCase
{
    std::vector<const char*> args;
    SCommandLine::EAction eAction;
    const char* pszFile;  // for Run
    const char* pszError; // start of it, for BadUsage
};

TEST(CommandLine, ParseTakesOneFileAndAnswersHelpAndVersion)
{
    const SCommandCase cases[] = {
        {{}, SCommandLine::EAction::Run, "", ""},
        {{"/srv/a.hvp"}, SCommandLine::EAction::Run, "/srv/a.hvp", ""},
        {{"/srv/../srv/./a.hvp"}, SCommandLine::EAction::Run, "/srv/a.hvp", ""},
        {{"--", "-odd.hvp"}, SCommandLine::EAction::Run, "", ""},
        {{"--help"}, SCommandLine::EAction::Help, "", ""},
        {{"-h"}, SCommandLine::EAction::Help, "", ""},
        {{"/srv/a.hvp", "--version"}, SCommandLine::EAction::Version, "", ""},
        {{"--frobnicate"}, SCommandLine::EAction::BadUsage, "", "unknown option '--frobnicate'"},
        {{"a.hvp", "b.hvp"}, SCommandLine::EAction::BadUsage, "", "only one FILE can be given"},
    };
    for (const SCommandCase& c : cases) {
        std::vector<const char*> argv{"rescue-client"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const SCommandLine command = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
        EXPECT_EQ(command.eAction, c.eAction);
        if (c.eAction == SCommandLine::EAction::Run && std::string(c.pszFile) != "") {
            EXPECT_EQ(command.strFile, std::filesystem::absolute(c.pszFile).string());
        }
        EXPECT_EQ(command.strError.rfind(c.pszError, 0), 0u) << command.strError;
    }
    // A relative name is taken from the working folder.
    const char* relative[] = {"rescue-client", "image.hvp"};
    EXPECT_EQ(ParseCommandLine(2, relative).strFile,
              QDir::toNativeSeparators(QDir::current().filePath("image.hvp")).toStdString());
}

TEST(CommandLine, HelpAndVersionNeedNoDisplay)
{
    const struct
    {
        const char* pszArg;
        const std::string strStart;
    } cases[] = {{"--help", "Usage: rescue-client [FILE]\n"},
                 {"--version", std::string("rescue-client ") + RESCUE_VERSION + "\n"}};
    for (const auto& c : cases) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* pszVar : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(pszVar));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(RESCUE_CLIENT_PATH), {QString::fromLatin1(c.pszArg)});
        ASSERT_TRUE(program.waitForFinished(30000)) << c.pszArg;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.pszArg;
        EXPECT_EQ(program.exitCode(), 0) << c.pszArg;
        EXPECT_TRUE(program.readAllStandardOutput().toStdString().starts_with(c.strStart)) << c.pszArg;
        EXPECT_EQ(program.readAllStandardError(), "") << c.pszArg;
    }
}
} // namespace
