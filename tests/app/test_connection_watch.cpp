// The connection watch as the operator sees it: an MCU that vanishes is told
// as a lost connection in every phase, without the operator's Close; one that
// only stops reading is a stall, shown as one, for as long as it lasts.

#include <QLabel>

#include "AppTestSupport.h"
#include "kit/ErrorText.h"
#include "support/DroppingLink.h"
#include "support/PlatformErrors.h"
#include "transfer/RescueClientSocket.h"

namespace {
using namespace std::chrono_literals;

const char LOST[] = "The connection to the MCU was lost.";
const char LOST_NEXT[] = "Check the cable and that the MCU is on, then press Send to try again.";

QString StatusOf(const CRescueClientDlg& dlg)
{
    return static_cast<QLabel*>(dlg.GetDlgItem(IDC_STATUS))->text();
}

// The bound of the client sockets made while a test runs, shortened so that
// it takes seconds; the shipped bound is 90 s. Not below 2 s: Linux probes a
// shut window at least a second apart (docs/connection-watch.md).
class CWatchTest : public CAppTest
{
protected:
    void SetUp() override { CRescueClientSocket::SetWatchBound(BOUND); }
    void TearDown() override
    {
        CRescueClientSocket::SetWatchBound(CRescueClientSocket::WATCH_BOUND);
        CAppTest::TearDown();
    }
    static constexpr std::chrono::milliseconds BOUND = 2s;
};

TEST_F(CWatchTest, AnMcuThatStopsReadingShowsAStallAndKeepsItsTransfer)
{
    CPeerHost peer({"--stop-reading-after", "65536"});
    ASSERT_TRUE(peer.IsRunning());
    auto pDlg = SendBigFile(peer);
    ASSERT_TRUE(WaitTransferring(*pDlg));

    // The stall notice comes after five seconds without a byte taken: more
    // than twice the bound, through which the MCU answered every window probe.
    ASSERT_TRUE(ServeUntil([&] { return StatusOf(*pDlg).contains("The MCU has taken no data"); }))
        << StatusOf(*pDlg).toStdString();
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_TRUE(pDlg->GetSocket()->IsOpen());
    EXPECT_EQ(pDlg->GetSocket()->GetPhase(), ETransferPhase::Sending);

    m_boxes.Script({IDYES});
    Click(*pDlg, IDCANCEL);
    EXPECT_TRUE(pDlg->GetSocket()->HasSenderEnded());
}

struct SDropRow
{
    const char* pszName;
    QStringList peerArgs;
    ETransferPhase dropIn;
};

void PrintTo(const SDropRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CVanishedMcuTest : public CWatchTest, public ::testing::WithParamInterface<SDropRow>
{
};

TEST_P(CVanishedMcuTest, AVanishedMcuIsToldAsALostConnectionInEveryPhase)
{
    if (const std::string strWhy = CDroppingLink::WhyUnavailable(); !strWhy.empty())
        GTEST_SKIP() << strWhy;
    const SDropRow& c = GetParam();
    CPeerHost peer(c.peerArgs);
    ASSERT_TRUE(peer.IsRunning());
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", m_files.MakeSparseFile("image.hvp", 64ull << 20));
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil([&] { return pDlg->GetSocket() && pDlg->GetSocket()->GetPhase() == c.dropIn; }));

    CDroppingLink link;
    ASSERT_TRUE(link.Drop());
    ASSERT_TRUE(ServeUntil([&] {
        return pDlg->GetSocket()->HasEnded() && pDlg->GetSocket()->HasSenderEnded() &&
               IsEnabled(*pDlg, IDC_SEND) && !m_boxes.Shown().empty();
    }));
    EXPECT_EQ(m_boxes.Texts(),
              std::vector<std::string>{std::string(LOST) + "\n" + GetSystemErrorText(ERR_TIMED_OUT) + "\n" +
                                       LOST_NEXT});
    EXPECT_FALSE(pDlg->GetSocket()->IsOpen());
    EXPECT_NE(StatusOf(*pDlg).indexOf("was lost"), -1) << StatusOf(*pDlg).toStdString();
}

INSTANTIATE_TEST_SUITE_P(CWatchTest, CVanishedMcuTest,
                         ::testing::Values(SDropRow{.pszName = "WaitingForTheGrant",
                                                    .peerArgs = {"--no-grant"},
                                                    .dropIn = ETransferPhase::AwaitingGrant},
                                           SDropRow{.pszName = "SendingTheWindowShut",
                                                    .peerArgs = {"--stop-reading-after", "65536"},
                                                    .dropIn = ETransferPhase::Sending},
                                           SDropRow{.pszName = "WaitingForTheVerdict",
                                                    .peerArgs = {"--verdict-delay", "3600000"},
                                                    .dropIn = ETransferPhase::AwaitingVerdict}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CWatchTest, AConnectThatGetsNoAnswerFailsWithinTheBound)
{
    if (const std::string strWhy = CDroppingLink::WhyUnavailable(); !strWhy.empty())
        GTEST_SKIP() << strWhy;
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    CDroppingLink link;
    ASSERT_TRUE(link.Drop());
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", m_files.MakeFile("image.hvp", 3000));
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil([&] { return !m_boxes.Shown().empty() && IsEnabled(*pDlg, IDC_SEND); }));
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].strText, GetSystemErrorText(ERR_TIMED_OUT));
}
} // namespace
