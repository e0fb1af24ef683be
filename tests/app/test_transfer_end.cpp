// How a transfer ends, as the operator sees it: a row per way the simulated
// MCU behaves, each with the dialog's end state (the boxes shown, Send, the
// bar, the gist of the status line) and what reached the MCU.

#include <cerrno>
#include <optional>
#include <set>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>

#include "AppTestSupport.h"
#include "Version.h"
#include "app/StatusText.h"
#include "kit/ErrorText.h"
#include "transfer/RescueClientSocket.h"

namespace {
using namespace std::chrono_literals;

const char REBOOT_QUESTION[] = "System is rescued successfully. Reboot system now?";
const char LOST[] = "The connection to the MCU was lost.";
const char LOST_NEXT[] = "Check the cable and that the MCU is on, then press Send to try again.";
const char UNKNOWN_7[] =
    "The MCU answered with result status 7, which this program does not know.\nThe rescue is not confirmed.";
// How the tests see a status line marked as a failure.
const char MARKED[] = "[failed] ";

// The status line's whole text: the line itself may be cut to its width.
QString StatusOf(const CRescueClientDlg& dlg)
{
    return static_cast<QLabel*>(dlg.GetDlgItem(IDC_STATUS))->toolTip();
}

// The status line as the operator sees it: its text, and whether the failure
// sign stands beside it.
std::string SeenStatus(const CRescueClientDlg& dlg)
{
    const bool bMarked = !dlg.GetDlgItem(IDC_STATUSMARK)->isHidden();
    return (bMarked ? MARKED : "") + StatusOf(dlg).toStdString();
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
    const char* pszAtBox;
    bool bFailed; // the status line is marked as a failure, from the first box on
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
    // The verdict is on the status line before its box opens.
    {"RescuedAndRebooted",
     {},
     SMALL,
     {IDYES},
     {REBOOT_QUESTION},
     "reboot requested",
     "yes",
     "waiting for the answer about the reboot",
     false},
    {"RescuedWithoutReboot",
     {},
     SMALL,
     {IDNO},
     {REBOOT_QUESTION},
     "no reboot requested",
     "yes",
     "waiting for the answer about the reboot",
     false},
    {"InvalidChannel",
     {"--status", "1"},
     SMALL,
     {},
     {"Invalid channel number!"},
     "Invalid channel number!",
     "yes",
     ": Invalid channel number!",
     true},
    {"InvalidFile",
     {"--status", "2"},
     SMALL,
     {},
     {"The packet file is invalid!"},
     "The packet file is invalid!",
     "yes",
     ": The packet file is invalid!",
     true},
    // A status this program does not know is no success.
    {"UnknownStatus",
     {"--status", "7"},
     SMALL,
     {},
     {UNKNOWN_7},
     "does not know",
     "yes",
     "does not know",
     true},
    // The MCU going away before its verdict: told at once, and no end message
    // goes out after it.
    {"ClosedMidTransfer", {"--close-after", "65536"}, LARGE, {}, {LOST}, "was lost", "no", "was lost", true},
    {"ResetMidTransfer",
     {"--reset-after", "65536"},
     LARGE,
     {},
     {std::string(LOST) + "\n" + GetSystemErrorText(ECONNRESET)},
     "was lost",
     "no",
     "was lost",
     true},
    {"HalfClosedBeforeTheVerdict", {"--half-close"}, SMALL, {}, {LOST}, "was lost", "yes", "was lost", true},
};

TEST_P(CTransferEndTest, DialogEndsIdleAndSaysHow)
{
    const SEndRow& row = GetParam();
    CPeerHost peer(row.peerArgs);
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = row.nFileSize > SMALL ? m_files.MakeSparseFile("image.hvp", row.nFileSize)
                                                      : m_files.MakeFile("image.hvp", row.nFileSize);
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    for (const int nAnswer : row.answers)
        m_boxes.Script({nAnswer});
    m_boxes.NoteAtOpen([&] { return SeenStatus(*pDlg); });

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
    for (const auto& box : m_boxes.Shown()) {
        EXPECT_EQ(box.strCaption, "Rescue Client for ZentroMax");
        EXPECT_EQ(box.nAlreadyOpen, 0) << "a box opened over another";
        // A lost connection's box says what to do next.
        if (box.strText.rfind(LOST, 0) == 0) {
            EXPECT_TRUE(box.strText.ends_with(LOST_NEXT)) << box.strText;
        }
    }
    EXPECT_EQ(ProgressBar(*pDlg)->value(), 0);
    EXPECT_TRUE(IsEnabled(*pDlg, IDC_FILENAME));
    EXPECT_FALSE(pDlg->GetSocket()->IsOpen());
    EXPECT_NE(StatusOf(*pDlg).indexOf(QString::fromUtf8(row.pszStatus)), -1) << StatusOf(*pDlg).toStdString();
    EXPECT_NE(StatusOf(*pDlg).indexOf("127.0.0.1"), -1) << "the status names the MCU";
    ASSERT_FALSE(m_boxes.Shown().empty());
    const std::string& strAtBox = m_boxes.Shown()[0].strAtOpen;
    EXPECT_NE(strAtBox.find(row.pszAtBox), std::string::npos) << strAtBox;
    EXPECT_NE(strAtBox.find("127.0.0.1"), std::string::npos) << "the box's MCU: " << strAtBox;
    EXPECT_EQ(strAtBox.starts_with(MARKED), row.bFailed) << strAtBox;
    EXPECT_EQ(SeenStatus(*pDlg).starts_with(MARKED), row.bFailed) << SeenStatus(*pDlg);
    // The MCU reports each connection as it ends.
    ASSERT_TRUE(peer.WaitForLine("done"));
    EXPECT_EQ(LineField(peer.FindLine("done"), "end"), row.pszEnd);
}

INSTANTIATE_TEST_SUITE_P(Peer, CTransferEndTest, ::testing::ValuesIn(g_ends),
                         [](const auto& info) { return std::string(info.param.pszName); });

const char TERMINATE_QUESTION[] =
    "The ZentroMax packet file is transfering,\ndo you really want to terminate it?";

// Close pressed while the MCU takes its time over the verdict, and the
// question left open: once the verdict comes, the question no longer applies.
TEST_F(CAppTest, VerdictArrivingWhileTheTerminateQuestionIsOpenClosesIt)
{
    CPeerHost peer({"--verdict-delay", "1000"});
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = m_files.MakeFile("image.hvp", 70000);
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    m_boxes.ScriptHeld(IDYES, [] { return false; }); // never answered by the operator
    m_boxes.Script({IDNO});                          // the reboot question
    m_boxes.NoteAtOpen([&] { return SeenStatus(*pDlg); });
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil([&] {
        return pDlg->GetSocket() && pDlg->GetSocket()->GetPhase() == ETransferPhase::AwaitingVerdict;
    }));

    Click(*pDlg, IDCANCEL);
    ASSERT_EQ(m_boxes.Texts(), (std::vector<std::string>{TERMINATE_QUESTION, REBOOT_QUESTION}));
    EXPECT_TRUE(m_boxes.Shown()[0].bClosed) << "the terminate question was left open";
    EXPECT_EQ(m_boxes.Shown()[1].nAlreadyOpen, 0) << "the reboot question opened over it";
    EXPECT_EQ(m_boxes.OpenCount(), 0);
    EXPECT_TRUE(pDlg->isVisible()) << "a closed question is no Yes: the dialog stays open";
    EXPECT_NE(m_boxes.Shown()[1].strAtOpen.find("waiting for the answer about the reboot"), std::string::npos)
        << m_boxes.Shown()[1].strAtOpen;
    EXPECT_EQ(pDlg->GetLastOutcome().eKind, ETransferOutcome::Rescued);
    ASSERT_TRUE(peer.WaitForLine("done"));
    EXPECT_EQ(LineField(peer.FindLine("done"), "end"), "yes");
}

// The reboot question held open for seconds: the transfer ended when the
// verdict came, and the status line does not count on behind the box.
TEST_F(CAppTest, TimesAreTakenAtTheVerdictNotAtTheAnswer)
{
    constexpr auto HOLD = 2s;
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = m_files.MakeFile("image.hvp", 200000);
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    std::optional<std::chrono::steady_clock::time_point> tOpened;
    std::set<std::string> seenBehindTheBox;
    m_boxes.ScriptHeld(IDNO, [&] {
        const auto tNow = std::chrono::steady_clock::now();
        if (!tOpened)
            tOpened = tNow;
        seenBehindTheBox.insert(SeenStatus(*pDlg));
        return tNow - *tOpened >= HOLD;
    });
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil([&] { return pDlg->GetSocket() && pDlg->GetSocket()->HasEnded(); }, 60s));
    const auto tAnswered = std::chrono::system_clock::now();

    const STransferOutcome& outcome = pDlg->GetLastOutcome();
    EXPECT_EQ(outcome.eKind, ETransferOutcome::Rescued);
    EXPECT_GE(tAnswered - outcome.tEnded, HOLD) << "the end was taken when the box was answered";
    ASSERT_EQ(seenBehindTheBox.size(), 1u) << ::testing::PrintToString(seenBehindTheBox);
    EXPECT_NE(seenBehindTheBox.begin()->find("waiting for the answer about the reboot"), std::string::npos)
        << *seenBehindTheBox.begin();
    // The rate is over the data, which had all moved before the box opened.
    const STransferProgress& progress = pDlg->GetLastProgress();
    ASSERT_TRUE(tOpened);
    EXPECT_LE(progress.tLastMoved, *tOpened);
    EXPECT_GT(progress.AverageRate(), 0.0);
    EXPECT_NE(StatusOf(*pDlg).indexOf("no reboot requested"), -1) << StatusOf(*pDlg).toStdString();
}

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
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = m_files.MakeFile("record.hvp", 70000);
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    m_boxes.Script({IDNO});
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil([&] { return pDlg->GetSocket() && pDlg->GetSocket()->HasEnded(); }, 30s));
    QGuiApplication::clipboard()->clear();

    ChooseFromMenu(*pDlg, "Copy details");

    const std::string strDetails = QGuiApplication::clipboard()->text().toStdString();
    for (const std::string& strPart :
         {std::string("MCU address: 127.0.0.1"), "Packet file: " + strFile, std::string("(70000 bytes)"),
          "SHA-256: " + Sha256Hex(strFile), std::string("rescued"), std::string("[rescued]"),
          std::string("Started: "), std::string("Ended: "), std::string("Average rate: "),
          std::string("Program version: rescue-client ") + RESCUE_VERSION})
        EXPECT_NE(strDetails.find(strPart), std::string::npos) << strPart << "\n" << strDetails;
    // The date of the attempt, with its offset from UTC.
    EXPECT_TRUE(QRegularExpression("\nDate: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)\n")
                    .match(QString::fromStdString(strDetails))
                    .hasMatch())
        << strDetails;
}
} // namespace
