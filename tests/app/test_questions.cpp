// The dialog's questions as an operator's hands meet them: a box that opens on
// the transfer's account takes no key or click meant for what was there, the
// terminate question defaults to No wherever it is asked, Stop transfer asks
// exactly when Close does, and Enter after an end does what the end invites.
// No English text is compared here, so the suite runs in German too.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "app/dialogkit/IPAddressCtrl.h"
#include "app/dialogkit/QtMessageBoxes.h"
#include "resources/Resource.h"
#include "support/LoopbackHosts.h"
#include "transfer/RescueClientSocket.h"

namespace {
using namespace std::chrono_literals;

// Returns the first visible message box among the application's top-level widgets. A box with a
// parent still counts as top-level, because a dialog is a window of its own. The visibility check
// passes over boxes that exist but are hidden, and null means no box is open at this moment.
QMessageBox* OpenQtBox()
{
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pBox = qobject_cast<QMessageBox*>(pWidget); pBox && pBox->isVisible())
            return pBox;
    return nullptr;
}

bool ButtonsEnabled(const QMessageBox& box)
{
    // all_of is true for an empty range, so without the emptiness check a box that has no buttons
    // would count as enabled.
    const auto buttons = box.buttons();
    return !buttons.isEmpty() && std::all_of(buttons.begin(), buttons.end(),
                                             [](const QAbstractButton* p) { return p->isEnabled(); });
}

// What a hand does to a box.
enum class EHand
{
    Enter,
    Escape,
    ClickYes,
    ClickOk,
    CaptionClose,
    KeyOfNo, // the No button's mnemonic letter, as the box takes it
};

// Plays one gesture on an open box with synthetic input. Keys are sent to the box itself and not
// to the focused button, so a gesture still arrives while the buttons are disabled and cannot hold
// the focus.
void Do(QMessageBox& box, EHand eHand)
{
    switch (eHand) {
    case EHand::Enter:
        QTest::keyClick(&box, Qt::Key_Return);
        break;
    case EHand::Escape:
        QTest::keyClick(&box, Qt::Key_Escape);
        break;
    case EHand::ClickYes:
        // button() gives null when the box lacks that button; the click is then left out and the
        // box stays as it was.
        if (QAbstractButton* p = box.button(QMessageBox::Yes))
            QTest::mouseClick(p, Qt::LeftButton);
        break;
    case EHand::ClickOk:
        if (QAbstractButton* p = box.button(QMessageBox::Ok))
            QTest::mouseClick(p, Qt::LeftButton);
        break;
    case EHand::CaptionClose: {
        QCloseEvent close;
        // sendEvent delivers before it returns, and the box handles the event as it would a window
        // manager's close request, so no real caption bar is needed.
        QApplication::sendEvent(&box, &close);
        break;
    }
    case EHand::KeyOfNo:
        // The bare letter, without Alt: a message box compares it with its buttons' mnemonics in
        // its own key handler.
        QTest::keyClick(&box, Qt::Key_N);
        break;
    }
}

struct SGuardRow
{
    const char* pszName;
    // Holds the buttons and icon only. The guard tests add MB_UNASKED themselves, so one row
    // serves both the guarded and the unguarded case.
    unsigned nType;
    EHand eHand;
    int nAnswer; // what the hand answers once the box takes input
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name in a
// failure, where it would otherwise dump the struct's bytes.
void PrintTo(const SGuardRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CBoxGuardTest : public ::testing::TestWithParam<SGuardRow>
{
protected:
    // Opens the box from the event loop, runs onShown on it, and returns its
    // answer once it is gone.
    int Ask(unsigned nType, const std::function<void(QMessageBox&)>& onShown)
    {
        // The watcher has to be set up before MessageBox is called, because that call blocks until
        // the box is gone; onShown then runs inside the box's own event loop. The static_cast
        // holds because OpenQtBox returns nothing but message boxes.
        WhenShown([] { return OpenQtBox(); },
                  [&](QWidget* pWidget) { onShown(*static_cast<QMessageBox*>(pWidget)); });
        return m_boxes.MessageBox("Is this the question?", "Rescue Client for ZentroMax", nType);
    }

    // GoogleTest builds a new fixture for each test, so a guard time set in one test does not
    // carry over to the next.
    CQtMessageBoxes m_boxes;
};

TEST_P(CBoxGuardTest, AKeyOrClickDuringTheGuardIsIgnored)
{
    const SGuardRow& row = GetParam();
    // A guard no test outlasts: whatever reaches the box did so within it.
    m_boxes.SetUnaskedGuard(1h);
    // Both flags start at the value the checks below reject, so a box that never reached the
    // callback fails the test instead of passing unnoticed.
    bool bWasEnabled = true;
    bool bStillOpen = false;
    const int nAnswer = Ask(row.nType | MB_UNASKED, [&](QMessageBox& box) {
        bWasEnabled = ButtonsEnabled(box);
        Do(box, row.eHand);
        // Whatever the gesture has posted to the event queue is handled first, so a box that
        // closes with a short delay is not mistaken for one that stayed open.
        QApplication::processEvents();
        bStillOpen = box.isVisible();
        // With an hour's guard nothing else would end the box, and MessageBox would not return.
        // The resulting IDCANCEL is an answer that no row expects from its gesture, so it tells
        // the program's close from a key or click that slipped through.
        m_boxes.CloseBox();
    });
    EXPECT_FALSE(bWasEnabled);
    EXPECT_TRUE(bStillOpen);
    EXPECT_EQ(nAnswer, IDCANCEL) << "only the program's own close ended it";
}

TEST_P(CBoxGuardTest, AfterTheGuardTheSameHandAnswers)
{
    const SGuardRow& row = GetParam();
    // Short enough to wait out. The gesture is sent only once the buttons are seen enabled, so the
    // test doesn't depend on exact timing.
    m_boxes.SetUnaskedGuard(50ms);
    bool bDefaultFocused = false;
    const int nAnswer = Ask(row.nType | MB_UNASKED, [&](QMessageBox& box) {
        ASSERT_TRUE(ServeUntil([&] { return ButtonsEnabled(box); }));
        // A disabled button can't hold the focus, so the default button has to receive it when the
        // guard ends. Testing defaultButton() first matters: with no default button and no focus,
        // null would equal null and count as a match.
        bDefaultFocused = box.defaultButton() && box.focusWidget() == box.defaultButton();
        Do(box, row.eHand);
    });
    EXPECT_TRUE(bDefaultFocused);
    EXPECT_EQ(nAnswer, row.nAnswer);
}

TEST_P(CBoxGuardTest, ABoxTheOperatorAskedForAnswersAtOnce)
{
    const SGuardRow& row = GetParam();
    // The guard is set to an hour although the box is unmarked. Buttons that are enabled at once
    // therefore show that the guard applies to MB_UNASKED boxes alone, not that it ran out early.
    m_boxes.SetUnaskedGuard(1h);
    bool bWasEnabled = false;
    const int nAnswer = Ask(row.nType, [&](QMessageBox& box) {
        bWasEnabled = ButtonsEnabled(box);
        Do(box, row.eHand);
    });
    EXPECT_TRUE(bWasEnabled);
    EXPECT_EQ(nAnswer, row.nAnswer);
}

// The question rows carry no MB_DEFBUTTON2, so Enter means the first button, Yes, while Escape and
// the caption's close mean No. A message has OK alone, so Escape gives IDOK there. The row names
// become part of the test names and must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Hands, CBoxGuardTest,
    ::testing::Values(SGuardRow{"EnterOnTheRebootQuestion", MB_YESNO | MB_ICONQUESTION, EHand::Enter, IDYES},
                      SGuardRow{"ClickOnYes", MB_YESNO | MB_ICONQUESTION, EHand::ClickYes, IDYES},
                      SGuardRow{"EscapeOnAQuestion", MB_YESNO | MB_ICONQUESTION, EHand::Escape, IDNO},
                      SGuardRow{"KeyOfNo", MB_YESNO | MB_ICONQUESTION, EHand::KeyOfNo, IDNO},
                      SGuardRow{"CaptionCloseOnAQuestion", MB_YESNO | MB_ICONQUESTION, EHand::CaptionClose,
                                IDNO},
                      SGuardRow{"EnterOnAMessage", MB_OK | MB_ICONEXCLAMATION, EHand::Enter, IDOK},
                      SGuardRow{"ClickOnOk", MB_OK | MB_ICONEXCLAMATION, EHand::ClickOk, IDOK},
                      SGuardRow{"EscapeOnAMessage", MB_OK | MB_ICONEXCLAMATION, EHand::Escape, IDOK}),
    [](const auto& info) { return std::string(info.param.pszName); });

// A box that opens unasked belongs to the main window, whichever window is
// active; one the operator asked for, to the window the operator is in.
TEST(CBoxParentTest, AnUnaskedBoxOpensOverTheMainWindowNotTheActiveOne)
{
    QWidget main;
    main.setWindowTitle("main");
    main.show();
    QWidget find;
    find.setWindowTitle("find");
    find.show();
    find.activateWindow();
    // Activation is granted by the window system some time after it is requested. Without this
    // wait the box could open while main is still active, and the first check would then prove
    // nothing.
    ASSERT_TRUE(ServeUntil([&] { return QApplication::activeWindow() == &find; }));

    CQtMessageBoxes boxes;
    boxes.SetMainWindow(&main);
    boxes.SetUnaskedGuard(0ms);
    const auto parentOf = [&](unsigned nType) {
        QWidget* pParent = nullptr;
        WhenShown([] { return OpenQtBox(); },
                  [&](QWidget* pBox) {
                      // The parent is read while the box is still open; done() then ends its modal
                      // loop, which lets the MessageBox call below return.
                      pParent = pBox->parentWidget();
                      static_cast<QMessageBox*>(pBox)->done(QMessageBox::Ok);
                  });
        boxes.MessageBox("?", "Rescue Client for ZentroMax", nType);
        return pParent;
    };
    EXPECT_EQ(parentOf(MB_OK | MB_UNASKED), &main);
    // Closing a box owned by main can hand the activation to main, so find is made active again
    // before the unmarked box is tried.
    find.activateWindow();
    ASSERT_TRUE(ServeUntil([&] { return QApplication::activeWindow() == &find; }));
    EXPECT_EQ(parentOf(MB_OK), &find);
}

// Which of the dialog's boxes opened on the transfer's account, for each way
// a transfer can end with a box.
struct SEndBoxRow
{
    const char* pszName;
    QStringList peerArgs;
    // Scripted replies in the order the boxes open. The list may be shorter than unasked: the rows
    // that end in a plain message script nothing.
    std::vector<int> answers;
    std::vector<bool> unasked; // one per box, in the order they open
    int nFocus;                // the control with the focus once it has ended
};

void PrintTo(const SEndBoxRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

// CAppTest already is a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base class.
class CEndBoxTest : public CAppTest, public ::testing::WithParamInterface<SEndBoxRow>
{
};

TEST_P(CEndBoxTest, BoxesOfTheEndAreMarkedAndTheFocusInvitesTheNextStep)
{
    const SEndBoxRow& row = GetParam();
    CPeerHost peer(row.peerArgs);
    ASSERT_TRUE(peer.IsRunning());
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", m_files.MakeFile("zm.hvp", 5000));
    for (const int nAnswer : row.answers)
        m_boxes.Script({nAnswer});
    Click(*pDlg, IDC_SEND);
    // The socket pointer is tested first because the dialog may not have one yet; an existing
    // socket that is no longer open means the transfer has ended.
    ASSERT_TRUE(ServeUntil([&] { return pDlg->GetSocket() && !pDlg->GetSocket()->IsOpen(); }));
    // Waiting for "at least" and then asserting equality makes a surplus box a plain failure,
    // where waiting for the exact count could run into the time limit.
    ASSERT_TRUE(ServeUntil([&] { return m_boxes.Shown().size() >= row.unasked.size(); }));
    ASSERT_EQ(m_boxes.Shown().size(), row.unasked.size());
    for (std::size_t i = 0; i < row.unasked.size(); ++i)
        EXPECT_EQ(m_boxes.Shown()[i].bUnasked, row.unasked[i])
            << "box " << i << ": " << m_boxes.Shown()[i].strText;
    // The focus decides what Enter does next: after a rescue it is on IDCANCEL, after a failure on
    // IDC_SEND, ready for another try.
    EXPECT_EQ(pDlg->focusWidget(), pDlg->GetDlgItem(row.nFocus));
}

// The peer's arguments choose the end. With none the rescue succeeds and the reboot question
// follows, answered No; the failures open a single box each and need no scripted answer.
INSTANTIATE_TEST_SUITE_P(
    Ends, CEndBoxTest,
    ::testing::Values(SEndBoxRow{"RescuedAndTheRebootQuestion", {}, {IDNO}, {true}, IDCANCEL},
                      SEndBoxRow{"InvalidChannel", {"--status", "1"}, {}, {true}, IDC_SEND},
                      SEndBoxRow{"InvalidFile", {"--status", "2"}, {}, {true}, IDC_SEND},
                      SEndBoxRow{"UnknownStatus", {"--status", "7"}, {}, {true}, IDC_SEND},
                      SEndBoxRow{"ConnectionLost", {"--close-after", "1024"}, {}, {true}, IDC_SEND}),
    [](const auto& info) { return std::string(info.param.pszName); });

class CQuestionTest : public CAppTest
{
};

TEST_F(CQuestionTest, ARefusedConnectionIsMarkedAndSendKeepsTheFocus)
{
    unsigned nClosedPort = 0;
    {
        // The peer lives only in this inner block. Its destruction leaves a port number that was
        // valid a moment ago but has no listener, so the connection is refused.
        CPeerHost gone;
        ASSERT_TRUE(gone.IsRunning());
        nClosedPort = gone.GetPort();
    }
    auto pDlg = OpenDialog(nClosedPort);
    EnterTarget(*pDlg, "127.0.0.1", m_files.MakeFile("zm.hvp", 5000));
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil([&] { return !m_boxes.Shown().empty(); }));
    // The box can appear before the dialog has settled. A disabled Send could not hold the focus,
    // so the focus is checked only after Send is enabled again.
    ASSERT_TRUE(ServeUntil([&] { return IsEnabled(*pDlg, IDC_SEND); }));
    EXPECT_TRUE(m_boxes.Shown()[0].bUnasked);
    EXPECT_EQ(pDlg->focusWidget(), pDlg->GetDlgItem(IDC_SEND));
}

TEST_F(CQuestionTest, TheOperatorsOwnQuestionsAreNotMarked)
{
    auto pDlg = OpenDialog();
    // The empty file's question, answered No.
    EnterTarget(*pDlg, "127.0.0.1", m_files.MakeFile("empty.hvp", 0));
    Click(*pDlg, IDC_SEND);
    // No address.
    SetTarget(*pDlg, 0, m_files.MakeFile("zm.hvp", 10));
    Click(*pDlg, IDC_SEND);
    // Nothing is waited for here: both questions are expected to open within the click itself,
    // before any connection is tried.
    ASSERT_EQ(m_boxes.Shown().size(), 2u);
    for (const auto& box : m_boxes.Shown())
        EXPECT_FALSE(box.bUnasked) << box.strText;
}

enum class EWayIn
{
    Close,
    Escape,
    CaptionsCloseButton,
    StopTransfer,
};

struct SWayInRow
{
    const char* pszName;
    EWayIn eWay;
};

void PrintTo(const SWayInRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CTerminateQuestionTest : public CQuestionTest, public ::testing::WithParamInterface<SWayInRow>
{
};

// Wherever the terminate question is asked, No is its default, and it is not
// marked: it answers the operator's own Close.
TEST_P(CTerminateQuestionTest, TheTerminateQuestionDefaultsToNoFromEveryWayIn)
{
    const SWayInRow& row = GetParam();
    // A peer that stops reading lets the send stall partway, so the transfer is still running when
    // the question opens and when IsTransferring() is checked at the end.
    CPeerHost peer({"--stop-reading-after", "65536"});
    ASSERT_TRUE(peer.IsRunning());
    auto pDlg = SendBigFile(peer);
    ASSERT_TRUE(WaitTransferring(*pDlg));
    // The reply is queued before any way in is tried, since the question may open and be answered
    // inside the click or key call.
    m_boxes.Script({IDNO});
    switch (row.eWay) {
    case EWayIn::Close:
        Click(*pDlg, IDCANCEL);
        break;
    case EWayIn::Escape:
        QTest::keyClick(pDlg.get(), Qt::Key_Escape);
        break;
    case EWayIn::CaptionsCloseButton: {
        QCloseEvent close;
        QApplication::sendEvent(pDlg.get(), &close);
        break;
    }
    case EWayIn::StopTransfer:
        ChooseCommand(*pDlg, IDM_STOPTRANSFER);
        break;
    }
    // The result is not asserted here; if no box comes within five seconds, the count check on the
    // next line fails.
    ServeUntil([&] { return !m_boxes.Shown().empty(); }, 5s);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    // The whole type is compared, so besides MB_DEFBUTTON2, which makes the second button, No, the
    // default, any stray flag would fail too.
    EXPECT_EQ(m_boxes.Shown()[0].nType, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    EXPECT_FALSE(m_boxes.Shown()[0].bUnasked);
    EXPECT_TRUE(pDlg->GetSocket()->IsTransferring()) << "No keeps the transfer";
}

INSTANTIATE_TEST_SUITE_P(
    CQuestionTest, CTerminateQuestionTest,
    ::testing::Values(SWayInRow{.pszName = "Close", .eWay = EWayIn::Close},
                      SWayInRow{.pszName = "Escape", .eWay = EWayIn::Escape},
                      SWayInRow{.pszName = "TheCaptionsCloseButton", .eWay = EWayIn::CaptionsCloseButton},
                      SWayInRow{.pszName = "StopTransfer", .eWay = EWayIn::StopTransfer}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Stop transfer asks exactly when Close asks: before the grant there is
// nothing to terminate, so the attempt ends without a question.
struct SStopRow
{
    const char* pszName;
    QStringList peerArgs;
    // The phase the transfer must have reached before Stop transfer is chosen; bAsks says whether
    // a question is due at that point.
    ETransferPhase ePhase;
    bool bAsks;
};

void PrintTo(const SStopRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CStopTransferTest : public CAppTest, public ::testing::WithParamInterface<SStopRow>
{
};

TEST_P(CStopTransferTest, StopTransferAsksExactlyWhenCloseAsks)
{
    const SStopRow& row = GetParam();
    CPeerHost peer(row.peerArgs);
    ASSERT_TRUE(peer.IsRunning());
    auto pDlg = SendBigFile(peer);
    // The stop is sent only in the row's phase. Sent earlier, it could meet the transfer before
    // the grant and so skip a question that the row expects.
    ASSERT_TRUE(ServeUntil([&] { return pDlg->GetSocket() && pDlg->GetSocket()->GetPhase() == row.ePhase; }));
    // Yes is scripted in every row, even where no question is due; the box count below shows
    // whether it was used.
    m_boxes.Script({IDYES});
    ChooseCommand(*pDlg, IDM_STOPTRANSFER);
    ASSERT_TRUE(ServeUntil([&] { return !pDlg->GetSocket()->IsOpen(); }));
    EXPECT_EQ(m_boxes.Shown().size(), row.bAsks ? 1u : 0u);
    // Stopping ends the transfer but keeps the dialog, with Send ready for another attempt.
    EXPECT_TRUE(pDlg->isVisible());
    EXPECT_EQ(pDlg->GetLastOutcome().eKind, ETransferOutcome::EndedByOwner);
    EXPECT_TRUE(IsEnabled(*pDlg, IDC_SEND));
    EXPECT_EQ(pDlg->focusWidget(), pDlg->GetDlgItem(IDC_SEND)) << "Enter tries again";
}

// Each peer holds the transfer in one phase: it withholds the grant, stops reading partway through
// the file, or delays its verdict far beyond the test's length.
INSTANTIATE_TEST_SUITE_P(
    Phases, CStopTransferTest,
    ::testing::Values(
        SStopRow{"AwaitingGrant", {"--no-grant"}, ETransferPhase::AwaitingGrant, false},
        SStopRow{"Sending", {"--stop-reading-after", "65536"}, ETransferPhase::Sending, true},
        SStopRow{"AwaitingVerdict", {"--verdict-delay", "3600000"}, ETransferPhase::AwaitingVerdict, true}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CQuestionTest, StopTransferWhileConnectingEndsTheAttemptWithoutAQuestion)
{
    CSilentHost host("127.0.0.1", 0);
    ASSERT_TRUE(host.IsReady());
    auto pDlg = OpenDialog(host.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", m_files.MakeFile("zm.hvp", 5000));
    Click(*pDlg, IDC_SEND);
    // Checked straight after the click, with no ServeUntil in between, so the stop below is known
    // to meet an attempt that is still connecting.
    ASSERT_EQ(pDlg->GetSocket()->GetPhase(), ETransferPhase::Connecting);
    ChooseCommand(*pDlg, IDM_STOPTRANSFER);
    ASSERT_TRUE(ServeUntil([&] { return IsEnabled(*pDlg, IDC_SEND); }));
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_EQ(pDlg->GetLastOutcome().eKind, ETransferOutcome::EndedByOwner);
}

// An address with an emptied field is refused at Send, naming the field, and
// nothing is connected; the exchange still reads the field as 0, so the
// settings keep what the Part stores on Send.
struct SPartRow
{
    const char* pszName;
    // The first octet is in the top byte: 0x7F000305 is 127.0.3.5. nEmptied counts the fields from
    // 0, starting at that octet.
    std::uint32_t dwTyped;
    int nEmptied; // -1: every field
};

void PrintTo(const SPartRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CIncompleteAddressTest : public CAppTest, public ::testing::WithParamInterface<SPartRow>
{
};

TEST_P(CIncompleteAddressTest, SendSaysWhichPartIsMissingAndConnectsNowhere)
{
    const SPartRow& row = GetParam();
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    auto pDlg = OpenDialog(peer.GetPort());
    SetTarget(*pDlg, row.dwTyped, m_files.MakeFile("zm.hvp", 5000));
    CIPAddressCtrl* pCtrl = AddressCtrl(*pDlg);
    for (int nField = 0; nField < 4; ++nField) {
        if (row.nEmptied != -1 && nField != row.nEmptied)
            continue;
        // A first click selects the number; Backspace empties the field.
        QLineEdit* pField = pCtrl->GetField(nField);
        QTest::mouseClick(pField, Qt::LeftButton, {}, QPoint(pField->width() / 2, pField->height() / 2));
        // The key goes to whatever holds the focus, as a real one would, so a click that failed to
        // move the focus into the field would show up here.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    }
    ASSERT_TRUE(row.nEmptied == -1 || pCtrl->GetField(row.nEmptied)->text().isEmpty());
    // Return is typed in the address field and not clicked on Send, so the dialog's default button
    // is exercised as well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    // The expected text goes through the same tr() lookup as the dialog's, so the check holds in
    // any language. The message counts from 1: nEmptied 2 is reported as number 3.
    const QString strExpected =
        row.nEmptied == -1
            ? CRescueClientDlg::tr("Please enter the MCU's IP address: 0.0.0.0 reaches no MCU.")
            : CRescueClientDlg::tr("Please enter the whole MCU IP address: number %1 of its four is empty.")
                  .arg(row.nEmptied + 1);
    EXPECT_EQ(QString::fromStdString(m_boxes.Shown()[0].strText), strExpected);
    EXPECT_EQ(pDlg->GetSocket(), nullptr) << "nothing was connected";
    // The focus should be in the field that needs a number. With every field emptied, the message
    // names no single one, so no focus is checked.
    if (row.nEmptied != -1)
        EXPECT_EQ(QApplication::focusWidget(), pCtrl->GetField(row.nEmptied));
    // The exchange read the emptied field as 0, and Send stored that.
    const std::uint32_t dwMask = row.nEmptied == -1 ? 0 : ~(0xFFu << (8 * (3 - row.nEmptied)));
    // For nEmptied 2 the shift is 8 * (3 - 2) = 8 and the mask 0xFFFF00FF, so 0x7F000305 is stored
    // as 0x7F000005. The -1 row needs its own mask of 0, because its shift would be 32, which is
    // undefined for a 32-bit value.
    EXPECT_EQ(StoredAddress(), row.dwTyped & dwMask);
}

INSTANTIATE_TEST_SUITE_P(Parts, CIncompleteAddressTest,
                         ::testing::Values(SPartRow{"FirstEmptied", 0x7F000305, 0},
                                           SPartRow{"ThirdEmptied", 0x7F000305, 2},
                                           SPartRow{"FourthEmptied", 0x7F000305, 3},
                                           SPartRow{"EveryFieldEmptied", 0x7F000305, -1}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// A paste into the dialog's address control is one address, or refused with
// its reason; a paste that names the rescue port gives the address alone, and
// Send then reaches exactly it.
struct SPasteRow
{
    const char* pszName;
    const char* pszPasted;
    std::uint32_t dwAfter; // the control before the paste shows 10.20.30.40
    bool bNoted;           // the port was dropped, and said
    bool bRefused;
};

void PrintTo(const SPasteRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CAddressPasteTest : public CAppTest, public ::testing::WithParamInterface<SPasteRow>
{
};

TEST_P(CAddressPasteTest, APasteIsOneAddressOrRefusedSayingWhy)
{
    const SPasteRow& row = GetParam();
    CPeerHost peer({"--listen", "127.0.0.5:0"});
    ASSERT_TRUE(peer.IsRunning());
    auto pDlg = OpenDialog(peer.GetPort());
    SetTarget(*pDlg, 0x0A141E28, m_files.MakeFile("zm.hvp", 5000));
    CIPAddressCtrl* pCtrl = AddressCtrl(*pDlg);
    QStringList refused, noted;
    QObject::connect(pCtrl, &CIPAddressCtrl::valueRefused, [&](const QString& str) { refused << str; });
    QObject::connect(pCtrl, &CIPAddressCtrl::valueNoted, [&](const QString& str) { noted << str; });
    pCtrl->GetField(0)->setFocus(Qt::TabFocusReason);
    // With the field's text selected, an ordinary paste would replace this one number; the address
    // expected afterwards covers all four fields.
    pCtrl->GetField(0)->selectAll();
    QGuiApplication::clipboard()->setText(QString::fromUtf8(row.pszPasted));
    QTest::keyClick(pCtrl->GetField(0), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pCtrl->GetAddress(), row.dwAfter);
    EXPECT_EQ(noted.size(), row.bNoted ? 1 : 0);
    EXPECT_EQ(refused.size(), row.bRefused ? 1 : 0);
    // The port is named where it is the reason.
    if (row.bNoted || QString::fromUtf8(row.pszPasted).contains(':'))
        for (const QString& strSaid : noted + refused)
            EXPECT_TRUE(strSaid.contains("7777")) << strSaid.toStdString();
    // Rows that were refused end here, with the old address still in the control; only a paste
    // that was accepted goes on to Send.
    if (row.dwAfter != 0x7F000005)
        return;
    // The rescue is expected to succeed and to ask its reboot question, which is answered No.
    m_boxes.Script({IDNO});
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(peer.WaitForLine("done "));
    EXPECT_EQ(StoredAddress(), 0x7F000005u);
}

INSTANTIATE_TEST_SUITE_P(Pastes, CAddressPasteTest,
                         ::testing::Values(SPasteRow{"AnAddress", "127.0.0.5", 0x7F000005, false, false},
                                           SPasteRow{"TheRescuePort", " 127.0.0.5:7777\n", 0x7F000005, true,
                                                     false},
                                           SPasteRow{"AnotherPort", "127.0.0.5:80", 0x0A141E28, false, true},
                                           SPasteRow{"ALeadingZero", "127.0.0.05", 0x0A141E28, false, true},
                                           SPasteRow{"Junk", "mcu-5 please", 0x0A141E28, false, true}),
                         [](const auto& info) { return std::string(info.param.pszName); });
} // namespace
