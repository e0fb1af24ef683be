// How a transfer ends, as the operator sees it: a row per way the simulated
// MCU behaves, each with the dialog's end state (the boxes shown, Send, the
// bar, the gist of the status line) and what reached the MCU.

#include <cerrno>
#include <set>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTest>

#include "AppTestSupport.h"
#include "kit/ErrorText.h"
#include "transfer/RescueClientSocket.h"

namespace {
using namespace std::chrono_literals;

const char REBOOT_QUESTION[] = "System is rescued successfully. Reboot system now?";
const char LOST[] = "The connection to the MCU was lost.";

QString StatusOf(const CRescueClientDlg& dlg)
{
    return static_cast<QLabel*>(dlg.GetDlgItem(IDC_STATUS))->text();
}

struct SEndRow
{
    const char* pszName;
    QStringList peerArgs;
    std::uint64_t nFileSize;
    std::vector<int> answers;       // to the boxes, in order
    std::vector<std::string> boxes; // the texts shown, in order
    const char* pszStatus;          // a part of the status line's last text
    const char* pszEnd;             // the peer's end=: whether MSG_END arrived
    // The status line as the first box opened: it already says what the box is about.
    const char* pszAtBox = nullptr;
};

void PrintTo(const SEndRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CTransferEndTest : public CAppTest, public ::testing::WithParamInterface<SEndRow>
{
};

constexpr std::uint64_t SMALL = 5000;
constexpr std::uint64_t LARGE = 64ull << 20;

const SEndRow g_ends[] = {
    {"RescuedAndRebooted",
     {},
     SMALL,
     {IDYES},
     {REBOOT_QUESTION},
     "rescued",
     "yes",
     "127.0.0.1: System is rescued successfully."},
    {"RescuedWithoutReboot",
     {},
     SMALL,
     {IDNO},
     {REBOOT_QUESTION},
     "no reboot requested",
     "yes",
     "127.0.0.1: System is rescued successfully."},
    {"InvalidChannel",
     {"--status", "1"},
     SMALL,
     {},
     {"Invalid channel number!"},
     "Invalid channel number!",
     "yes",
     "127.0.0.1: Invalid channel number!"},
    {"InvalidFile",
     {"--status", "2"},
     SMALL,
     {},
     {"The packet file is invalid!"},
     "The packet file is invalid!",
     "yes",
     "127.0.0.1: The packet file is invalid!"},
    // An unknown verdict shows no box, as ever, but the status line says it.
    {"UnknownStatus", {"--status", "7"}, SMALL, {}, {}, "The MCU answered with result status 7.", "yes"},
    // The MCU going away before its verdict: told at once, and no end message
    // goes out after it.
    {"ClosedMidTransfer", {"--close-after", "65536"}, LARGE, {}, {LOST}, "was lost", "no", "was lost"},
    {"ResetMidTransfer",
     {"--reset-after", "65536"},
     LARGE,
     {},
     {std::string(LOST) + "\n" + GetSystemErrorText(ECONNRESET)},
     "was lost",
     "no",
     "was lost"},
    {"HalfClosedBeforeTheVerdict", {"--half-close"}, SMALL, {}, {LOST}, "was lost", "yes", "was lost"},
};

TEST_P(CTransferEndTest, DialogEndsIdleAndSaysHow)
{
    const SEndRow& row = GetParam();
    CPeerProcess peer(row.peerArgs);
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = row.nFileSize > SMALL ? m_files.MakeSparseFile("image.hvp", row.nFileSize)
                                                      : m_files.MakeFile("image.hvp", row.nFileSize);
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    for (const int nAnswer : row.answers)
        m_boxes.Script({nAnswer});
    m_boxes.NoteAtOpen([&] { return StatusOf(*pDlg).toStdString(); });

    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil(
        [&] {
            return pDlg->GetSocket() && pDlg->GetSocket()->HasEnded() &&
                   pDlg->GetSocket()->HasSenderEnded() && IsEnabled(*pDlg, IDC_SEND) &&
                   m_boxes.Shown().size() >= row.boxes.size();
        },
        60s));
    // A closing MCU's unread data turns its close into a reset, and a reset's
    // error goes to whichever call meets it first (the sender's send may take
    // it): so the lost-connection box may or may not carry the system's text.
    const auto firstLines = [](std::vector<std::string> texts) {
        for (std::string& strText : texts)
            if (strText.rfind(LOST, 0) == 0)
                strText = LOST;
        return texts;
    };
    EXPECT_EQ(firstLines(m_boxes.Texts()), firstLines(row.boxes))
        << ::testing::PrintToString(m_boxes.Texts());
    for (const auto& box : m_boxes.Shown())
        EXPECT_EQ(box.strCaption, "Rescue Client for ZentroMax");
    EXPECT_EQ(ProgressBar(*pDlg)->value(), 0);
    EXPECT_TRUE(IsEnabled(*pDlg, IDC_FILENAME));
    EXPECT_FALSE(pDlg->GetSocket()->IsOpen());
    EXPECT_NE(StatusOf(*pDlg).indexOf(QString::fromUtf8(row.pszStatus)), -1) << StatusOf(*pDlg).toStdString();
    EXPECT_NE(StatusOf(*pDlg).indexOf("127.0.0.1"), -1) << "the status names the MCU";
    if (row.pszAtBox) {
        ASSERT_FALSE(m_boxes.Shown().empty());
        EXPECT_NE(m_boxes.Shown()[0].strAtOpen.find(row.pszAtBox), std::string::npos)
            << m_boxes.Shown()[0].strAtOpen;
    }
    // The MCU reports each connection as it ends.
    ASSERT_TRUE(peer.WaitForLine("done"));
    EXPECT_EQ(LineField(peer.FindLine("done"), "end"), row.pszEnd);
}

INSTANTIATE_TEST_SUITE_P(Peer, CTransferEndTest, ::testing::ValuesIn(g_ends),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CAppTest, StatusLineCountsTheWaitAndAnnouncesOnlyItsPhases)
{
    SAwaitingGrant waiting(*this, m_files);
    ASSERT_TRUE(waiting.IsReady());
    auto& pDlg = waiting.pDlg;
    auto* pStatus = static_cast<QLabel*>(pDlg->GetDlgItem(IDC_STATUS));
    EXPECT_EQ(pStatus->text().toStdString(), "zm.hvp: 3 KiB") << "a chosen file shows its size";

    // What a screen reader reads for the label (its accessible name, which
    // Qt announces whenever it changes) against what is shown, sampled as the
    // wait goes on.
    QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(pStatus);
    ASSERT_NE(pAccessible, nullptr);
    const QString strWaiting = QString::fromUtf8("Waiting for the MCU to grant a channel\u2026");
    std::set<std::string> names, texts, counts;
    Click(*pDlg, IDC_SEND);
    // Until the counter has shown three values, however late a busy machine
    // samples it (a stalled loop may see 0:00, then 0:03).
    const bool bCounted = ServeUntil(
        [&] {
            names.insert(pAccessible->text(QAccessible::Name).toStdString());
            texts.insert(pStatus->text().toStdString());
            if (pStatus->text().startsWith(strWaiting + " "))
                counts.insert(pStatus->text().toStdString());
            return counts.size() >= 3;
        },
        10s);
    ASSERT_TRUE(bCounted) << pStatus->text().toStdString();
    EXPECT_TRUE(pStatus->text().startsWith("Waiting for the MCU to grant a channel"));
    EXPECT_EQ(pAccessible->text(QAccessible::Name).toStdString(),
              "Waiting for the MCU to grant a channel\u2026");
    // The counter ticks in the text (0:00, 0:01, 0:02), never in the name.
    EXPECT_GE(texts.size(), 3u);
    for (const auto& str : names)
        EXPECT_EQ(str.find("0:0"), std::string::npos) << str;
    EXPECT_LE(names.size(), 3u); // the file's size, connecting, waiting
}

TEST_F(CAppTest, CopyDetailsPutsTheLastTransferOnTheClipboard)
{
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = m_files.MakeFile("record.hvp", 70000);
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    m_boxes.Script({IDNO});
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil([&] { return pDlg->GetSocket() && pDlg->GetSocket()->HasEnded(); }, 30s));
    QGuiApplication::clipboard()->clear();

    WhenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
              [&](QWidget* pWidget) {
                  auto* pMenu = static_cast<QMenu*>(pWidget);
                  for (QAction* pAction : pMenu->actions())
                      if (pAction->text() == "Copy details") {
                          pMenu->setActiveAction(pAction);
                          QTest::keyClick(pMenu, Qt::Key_Return);
                          return;
                      }
                  pMenu->close();
              });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), pDlg->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(pDlg.get(), &click);

    const std::string strDetails = QGuiApplication::clipboard()->text().toStdString();
    for (const std::string& strPart :
         {std::string("MCU address: 127.0.0.1"), "Packet file: " + strFile, std::string("(70000 bytes)"),
          "SHA-256: " + Sha256Hex(strFile), std::string("rescued"), std::string("[rescued]"),
          std::string("Started: "), std::string("Ended: "), std::string("Average rate: ")})
        EXPECT_NE(strDetails.find(strPart), std::string::npos) << strPart << "\n" << strDetails;
}
} // namespace
