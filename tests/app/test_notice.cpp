// The notice of a long transfer's end: a technician who started a rescue of
// several minutes and turned to other work hears of its end on the desktop,
// and only then. The desktop's notification service is the one thing of a
// person's desktop these tests stand in for.

#include <chrono>
#include <string>
#include <vector>

#include <QApplication>
#include <QStringList>
#include <QWidget>

#include "AppTestSupport.h"
#include "kit/desktop/DesktopNotice.h"

namespace {
using namespace std::chrono_literals;

class CRecordingNotice final : public IDesktopNotice
{
public:
    struct SShown
    {
        QString strTitle, strText;
        bool bFailed;
    };
    void Show(const QString& strTitle, const QString& strText, bool bFailed) override
    {
        m_shown.push_back({strTitle, strText, bFailed});
    }
    std::vector<SShown> m_shown;
};

struct SNoticeRow
{
    const char* pszName;
    QStringList peerArgs;
    bool bInBackground;
    std::chrono::milliseconds longTransfer;
    bool bNotice;
    bool bFailed;
};

void PrintTo(const SNoticeRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CNoticeTest : public CAppTest, public ::testing::WithParamInterface<SNoticeRow>
{
};

TEST_P(CNoticeTest, ALongTransferThatEndsInTheBackgroundIsToldOnce)
{
    const SNoticeRow& row = GetParam();
    CPeerHost peer(row.peerArgs);
    ASSERT_TRUE(peer.IsRunning());
    auto pDlg = OpenDialog(peer.GetPort());
    CRecordingNotice notice;
    pDlg->SetDesktopNotice(&notice);
    pDlg->SetLongTransfer(row.longTransfer);
    EnterTarget(*pDlg, "127.0.0.1", m_files.MakeFile("zm.hvp", 5000));
    // The technician's other work, in front of the dialog.
    QWidget other;
    other.setWindowTitle("other work");
    if (row.bInBackground) {
        other.show();
        other.activateWindow();
        ASSERT_TRUE(ServeUntil([&] { return QApplication::activeWindow() == &other; }));
    } else {
        pDlg->activateWindow();
        ASSERT_TRUE(ServeUntil([&] { return pDlg->isActiveWindow(); }));
    }
    m_boxes.Script({IDNO});
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil([&] { return pDlg->GetSocket() && !pDlg->GetSocket()->IsOpen(); }));
    ASSERT_TRUE(ServeUntil([&] { return IsEnabled(*pDlg, IDC_SEND); }));

    ASSERT_EQ(notice.m_shown.size(), row.bNotice ? 1u : 0u);
    if (!row.bNotice)
        return;
    EXPECT_EQ(notice.m_shown[0].strTitle, pDlg->windowTitle());
    EXPECT_TRUE(notice.m_shown[0].strText.contains("127.0.0.1")) << notice.m_shown[0].strText.toStdString();
    EXPECT_EQ(notice.m_shown[0].bFailed, row.bFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CNoticeTest,
    ::testing::Values(SNoticeRow{"RescuedInTheBackground", {}, true, 0ms, true, false},
                      SNoticeRow{"InvalidFileInTheBackground", {"--status", "2"}, true, 0ms, true, true},
                      SNoticeRow{
                          "ConnectionLostInTheBackground", {"--close-after", "1024"}, true, 0ms, true, true},
                      SNoticeRow{"RescuedWhileTheDialogIsActive", {}, false, 0ms, false, false},
                      SNoticeRow{"AShortTransferInTheBackground", {}, true, 1h, false, false}),
    [](const auto& info) { return std::string(info.param.pszName); });
} // namespace
