// "Find MCUs…" as a technician uses it: opened from the dialog's context menu,
// a range typed, the hosts that answer listed, one chosen into the address
// control. The hosts are simulated MCUs and silent hosts on addresses of
// 127.0.0.0/8; nothing here probes anything else.

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "AppTestSupport.h"
#include "app/FindMcuDlg.h"
#include "app/dialogkit/IPAddressCtrl.h"
#include "kit/IPv4Text.h"
#include "support/LoopbackHosts.h"

namespace {
std::uint32_t Ip(const char* pszText)
{
    return KitParseIPv4(pszText).value_or(0);
}

// The tests share one path: open the window from the dialog's menu, type a range, serve events
// until the search has ended, then read the list and the status line. Everything is driven by keys
// and clicks on the real widgets, so the wiring between dialog and window is tested too.
class CFindMcusTest : public CAppTest
{
protected:
    // A right click on the dialog and "Find MCUs…" chosen with Enter; the
    // window it opened.
    static CFindMcuDlg* OpenFindWindow(CRescueClientDlg& dlg)
    {
        ChooseFromMenu(dlg, QString::fromUtf8("Find MCUs…"));
        // Null if the menu opened no such window, which is why callers assert on it before going
        // on. The window is a child of the dialog, so the pointer must not be used after the
        // dialog is gone.
        return dlg.findChild<CFindMcuDlg*>();
    }
    // Types the range and presses Enter in its box, as a person starts a search.
    static void TypeAndSearch(CFindMcuDlg& find, const QString& strRange)
    {
        QLineEdit* pEdit = find.GetRangeBox()->lineEdit();
        pEdit->clear();
        QTest::keyClicks(pEdit, strRange);
        QTest::keyClick(pEdit, Qt::Key_Return);
    }
    // Returns the addresses in row order, so comparing with a vector checks the order as well as
    // the content.
    static std::vector<std::string> Listed(const CFindMcuDlg& find)
    {
        std::vector<std::string> addresses;
        for (int i = 0; i < find.GetList()->topLevelItemCount(); ++i)
            addresses.push_back(
                find.GetList()->topLevelItem(i)->text(CFindMcuDlg::COLUMN_ADDRESS).toStdString());
        return addresses;
    }
};

TEST_F(CFindMcusTest, ListsTheHostsThatAnswerAndPutsTheChosenOneIntoTheAddressControl)
{
    // One peer holds both answering addresses on one port. It has to come first, because the
    // silent host and the dialog are both given that port.
    CPeerHost peer(ListenOn({"127.84.0.2", "127.84.0.5"}));
    ASSERT_TRUE(peer.IsRunning());
    CSilentHost silent("127.84.0.4", peer.GetPort());
    ASSERT_TRUE(silent.IsReady());
    const auto pDlg = OpenDialog(peer.GetPort());
    CFindMcuDlg* pFind = OpenFindWindow(*pDlg);
    ASSERT_NE(pFind, nullptr);
    EXPECT_TRUE(pFind->isVisible());

    // Nothing is searched before the technician asks, and this machine's own
    // loopback network is never offered.
    EXPECT_FALSE(pFind->IsSearching());
    EXPECT_EQ(pFind->GetList()->topLevelItemCount(), 0);
    EXPECT_EQ(pFind->GetStatus()->text(), "Nothing is searched until you press Find.");
    for (int i = 0; i < pFind->GetRangeBox()->count(); ++i)
        EXPECT_FALSE(pFind->GetRangeBox()->itemText(i).contains("127."))
            << pFind->GetRangeBox()->itemText(i).toStdString();
    // The label has no accessor, so it is looked for by its text among all the window's labels;
    // one match is enough.
    bool bSaysNotConfirmed = false;
    for (const QLabel* pLabel : pFind->findChildren<QLabel*>())
        bSaysNotConfirmed |= pLabel->text().contains(
            QString("An answer means that something listens on port %1, not that it is a confirmed MCU.")
                .arg(peer.GetPort()));
    EXPECT_TRUE(bSaysNotConfirmed);

    TypeAndSearch(*pFind, "127.84.0.1-6");
    // Checked before events are served again: the search must have begun, and the buttons swapped,
    // by the time the key press returns.
    EXPECT_TRUE(pFind->IsSearching());
    EXPECT_FALSE(pFind->GetFindButton()->isEnabled());
    EXPECT_TRUE(pFind->GetStopButton()->isEnabled());
    ASSERT_TRUE(ServeUntil([&] { return !pFind->IsSearching(); }));
    // The range 1-6 covers six addresses, of which .2 and .5 have a listener. The silent host at
    // .4 is among the six searched but must not be listed, hence "2 of 6" in the status.
    EXPECT_EQ(Listed(*pFind), (std::vector<std::string>{"127.84.0.2", "127.84.0.5"}));
    for (int i = 0; i < pFind->GetList()->topLevelItemCount(); ++i)
        EXPECT_TRUE(pFind->GetList()->topLevelItem(i)->text(CFindMcuDlg::COLUMN_TIME).endsWith(" ms"));
    EXPECT_EQ(pFind->GetStatus()->text(),
              QString("2 of 6 addresses answered on port %1.").arg(peer.GetPort()));
    EXPECT_TRUE(pFind->GetFindButton()->isEnabled());
    EXPECT_FALSE(pFind->GetStopButton()->isEnabled());

    // Enter on an entry, then a double-click on another.
    QTreeWidget* pList = pFind->GetList();
    pList->setFocus(Qt::OtherFocusReason);
    // Row 1 is taken first, so the control holds .5 when row 0 is double-clicked. A double-click
    // that did nothing would leave .5 there and fail the later check for .2.
    pList->setCurrentItem(pList->topLevelItem(1));
    QTest::keyClick(pList, Qt::Key_Return);
    EXPECT_EQ(AddressCtrl(*pDlg)->GetAddress(), Ip("127.84.0.5"));
    EXPECT_EQ(pFind->GetStatus()->text(), "127.84.0.5 is now the MCU's address in the main window.");
    // The rectangle is in viewport coordinates, so the clicks go to the viewport and not to the
    // list itself.
    const QRect rcFirst = pList->visualItemRect(pList->topLevelItem(0));
    // A double-click's first click, then its second (QTest's double-click
    // alone is only the second).
    QTest::mouseClick(pList->viewport(), Qt::LeftButton, {}, rcFirst.center());
    QTest::mouseDClick(pList->viewport(), Qt::LeftButton, {}, rcFirst.center());
    EXPECT_EQ(AddressCtrl(*pDlg)->GetAddress(), Ip("127.84.0.2"));

    // Each MCU saw a connection that ended before a single byte.
    ASSERT_TRUE(ServeUntil([&] { return DoneLines(peer).size() >= 2; }));
    // The wait accepts two or more lines, so that a surplus ends it at once. Stopping the peer
    // before the exact count keeps a late line from slipping in between the count and the checks
    // on each line.
    peer.Stop();
    EXPECT_EQ(DoneLines(peer).size(), 2u);
    for (const std::string& strLine : DoneLines(peer)) {
        EXPECT_EQ(LineField(strLine, "name"), "") << strLine;
        EXPECT_EQ(LineField(strLine, "bytes"), "0") << strLine;
    }
}

// One row is one range and the status it must lead to. Ranges searched in vain and ranges refused
// outright share a test, since both must end idle with an empty list.
struct SNothingFoundRow
{
    // Becomes part of the test's name, so it must be unique among the rows and hold only letters,
    // digits and underscores.
    const char* pszName;
    const char* pszRange;
    const char* pszStatus; // {port}: the MCU's port
};

// Lets GoogleTest print the row's name instead of its raw bytes. It is found through the row
// type's namespace, so the two must stay together.
void PrintTo(const SNothingFoundRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CNothingFoundTest : public CFindMcusTest, public ::testing::WithParamInterface<SNothingFoundRow>
{
};

TEST_P(CNothingFoundTest, ASearchThatFindsNothingOrCannotStartSaysSo)
{
    const SNothingFoundRow& c = GetParam();
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const auto pDlg = OpenDialog(peer.GetPort());
    CFindMcuDlg* pFind = OpenFindWindow(*pDlg);
    ASSERT_NE(pFind, nullptr);
    TypeAndSearch(*pFind, c.pszRange);
    // For a refused range no search is running and the condition already holds, so the same wait
    // serves both kinds of row.
    ASSERT_TRUE(ServeUntil([&] { return !pFind->IsSearching(); }));
    // Texts without {port} pass through the replacement unchanged.
    EXPECT_EQ(pFind->GetStatus()->text(),
              QString::fromUtf8(c.pszStatus).replace("{port}", QString::number(peer.GetPort())));
    EXPECT_EQ(pFind->GetList()->topLevelItemCount(), 0);
}

// The first two rows differ in the plural, "3 addresses" against "1 address". The /8 holds 2^24 =
// 16777216 addresses, less the network and broadcast ones 16777214. That is over the limit of
// 65536, so it is refused before anything outside the loopback network is contacted.
INSTANTIATE_TEST_SUITE_P(
    Find, CNothingFoundTest,
    ::testing::Values(
        SNothingFoundRow{.pszName = "ARange",
                         .pszRange = "127.84.1.1-3",
                         .pszStatus = "No host answered on port {port} (3 addresses searched)."},
        SNothingFoundRow{.pszName = "OneAddress",
                         .pszRange = "127.84.1.9",
                         .pszStatus = "No host answered on port {port} (1 address searched)."},
        SNothingFoundRow{.pszName = "NotAnAddress",
                         .pszRange = "127.84.1.x",
                         .pszStatus = "'127.84.1.x' is not an IPv4 address (expected a network like "
                                      "192.168.1.0/24, a range of the last number like 10.0.0.20-60, "
                                      "or one address like 10.0.0.7)"},
        SNothingFoundRow{.pszName = "TooManyAddresses",
                         .pszRange = "10.0.0.0/8",
                         .pszStatus = "'10.0.0.0/8' covers 16777214 addresses (expected at most 65536 "
                                      "in one search, a /16 or smaller)"}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CFindMcusTest, ClosingTheWindowStopsItsSearch)
{
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const auto pDlg = OpenDialog(peer.GetPort());
    CFindMcuDlg* pFind = OpenFindWindow(*pDlg);
    ASSERT_NE(pFind, nullptr);
    bool bFinished = false;
    // Connected before the search starts, so that its end cannot be missed.
    QObject::connect(pFind, &CFindMcuDlg::searchFinished, [&] { bFinished = true; });

    // A /22 has 1024 addresses, 1022 without the first and last, enough that the search is still
    // running when Escape arrives.
    TypeAndSearch(*pFind, "127.84.4.0/22");
    ASSERT_TRUE(pFind->IsSearching());
    QTest::keyClick(pFind, Qt::Key_Escape);
    EXPECT_FALSE(pFind->isVisible());
    // Closing only hides the window; the object lives on and reports the end of its search through
    // the signal, so its state can still be read afterwards.
    ASSERT_TRUE(ServeUntil([&] { return bFinished; }));
    EXPECT_FALSE(pFind->IsSearching());
    // Only the beginning is compared, because how far the search got depends on timing.
    EXPECT_TRUE(pFind->GetStatus()->text().startsWith("Stopped. "))
        << pFind->GetStatus()->text().toStdString();
}

TEST_F(CFindMcusTest, WhileATransferRunsAChosenAddressLeavesTheAddressControlAlone)
{
    CPeerHost peer(QStringList{"--no-grant"} + ListenOn({"127.84.2.1"}));
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = m_files.MakeFile("zm.hvp", 3000);
    const auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    Click(*pDlg, IDC_SEND);
    // The socket is tested for null first, as the condition may be evaluated before there is one.
    ASSERT_TRUE(ServeUntil(
        [&] { return pDlg->GetSocket() && pDlg->GetSocket()->GetPhase() == ETransferPhase::AwaitingGrant; }));

    CFindMcuDlg* pFind = OpenFindWindow(*pDlg);
    ASSERT_NE(pFind, nullptr);
    TypeAndSearch(*pFind, "127.84.2.1");
    ASSERT_TRUE(ServeUntil([&] { return !pFind->IsSearching(); }));
    ASSERT_EQ(Listed(*pFind), std::vector<std::string>{"127.84.2.1"});
    QTreeWidget* pList = pFind->GetList();
    pList->setFocus(Qt::OtherFocusReason);
    pList->setCurrentItem(pList->topLevelItem(0));
    QTest::keyClick(pList, Qt::Key_Return);
    EXPECT_EQ(AddressCtrl(*pDlg)->GetAddress(), Ip("127.0.0.1"));
    EXPECT_EQ(pFind->GetStatus()->text(),
              "A transfer is running: the MCU's address stays as it is until the transfer has ended.");
    // The refused choice must leave the transfer as undisturbed as the address.
    EXPECT_EQ(pDlg->GetSocket()->GetPhase(), ETransferPhase::AwaitingGrant);
}
struct SRefusedRangeRow
{
    const char* pszName;
    const char* pszRange;
};

void PrintTo(const SRefusedRangeRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CRefusedRangeTest : public CFindMcusTest, public ::testing::WithParamInterface<SRefusedRangeRow>
{
};

// A refused range leaves no answers of the last search listed under its message.
TEST_P(CRefusedRangeTest, ARefusedRangeClearsTheLastSearchsAnswers)
{
    const SRefusedRangeRow& c = GetParam();
    CPeerHost peer(ListenOn({"127.84.5.1"}));
    ASSERT_TRUE(peer.IsRunning());
    const auto pDlg = OpenDialog(peer.GetPort());
    CFindMcuDlg* pFind = OpenFindWindow(*pDlg);
    ASSERT_NE(pFind, nullptr);
    TypeAndSearch(*pFind, "127.84.5.1");
    ASSERT_TRUE(ServeUntil([&] { return !pFind->IsSearching(); }));
    // Makes sure there is an answer to clear; otherwise the empty list checked below would prove
    // nothing.
    ASSERT_EQ(Listed(*pFind), std::vector<std::string>{"127.84.5.1"});
    TypeAndSearch(*pFind, c.pszRange);
    // No events are served in between: the refusal has to clear the list within the key press
    // itself.
    EXPECT_TRUE(Listed(*pFind).empty());
    EXPECT_TRUE(pFind->GetStatus()->text().contains(QString("'") + c.pszRange))
        << pFind->GetStatus()->text().toStdString();
}

// Each row is refused for another reason: 300 is above 255, a /8 is over the search limit, and
// 40-1 ends before it starts.
INSTANTIATE_TEST_SUITE_P(
    Find, CRefusedRangeTest,
    ::testing::Values(SRefusedRangeRow{.pszName = "NotAnAddress", .pszRange = "127.0.0.300"},
                      SRefusedRangeRow{.pszName = "TooManyAddresses", .pszRange = "127.84.5.0/8"},
                      SRefusedRangeRow{.pszName = "RangeRunningBackwards", .pszRange = "127.84.5.40-1"}),
    [](const auto& info) { return std::string(info.param.pszName); });

// A search while a transfer runs never knocks at the MCU being rescued: its
// address is left out, and the window says so.
TEST_F(CFindMcusTest, ASearchLeavesTheMcuBeingRescuedAlone)
{
    CPeerHost rescued(QStringList{"--no-grant"} + ListenOn({"127.84.6.1"}));
    ASSERT_TRUE(rescued.IsRunning());
    // Another MCU on the dialog's one port, in a process of its own, so that
    // the rescued one's lines are its own.
    CPeerHost other({"--listen", "127.84.6.2:" + QString::number(rescued.GetPort())});
    ASSERT_TRUE(other.IsRunning());
    const auto pDlg = OpenDialog(rescued.GetPort());
    EnterTarget(*pDlg, "127.84.6.1", m_files.MakeFile("zm.hvp", 3000));
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil(
        [&] { return pDlg->GetSocket() && pDlg->GetSocket()->GetPhase() == ETransferPhase::AwaitingGrant; }));
    // Taken once the transfer awaits its grant and before the search, so that any line added later
    // would come from a further connection.
    const std::size_t nLinesBefore = rescued.Lines().size();

    CFindMcuDlg* pFind = OpenFindWindow(*pDlg);
    ASSERT_NE(pFind, nullptr);
    TypeAndSearch(*pFind, "127.84.6.1-2");
    ASSERT_TRUE(ServeUntil([&] { return !pFind->IsSearching(); }));
    // Of the two addresses in the range, .1 is the transfer's target, so only .2 may be listed
    // although both have a listener.
    EXPECT_EQ(Listed(*pFind), std::vector<std::string>{"127.84.6.2"});
    EXPECT_NE(pFind->GetStatus()->text().indexOf("127.84.6.1 is left out: it is being rescued."), -1)
        << pFind->GetStatus()->text().toStdString();
    // The MCU being rescued had no connection but its own.
    ASSERT_TRUE(other.WaitForLine("done"));
    // Compared only after the other MCU has reported its connection as done, so the search's
    // effect on the peers has had time to appear.
    EXPECT_EQ(rescued.Lines().size(), nLinesBefore);
    EXPECT_EQ(pDlg->GetSocket()->GetPhase(), ETransferPhase::AwaitingGrant);
}
} // namespace
