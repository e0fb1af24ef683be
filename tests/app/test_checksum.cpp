// A published checksum as the operator meets it in the dialog: the chosen
// file's SHA-256 taken in the background and shown, the file beside it that
// vouches (or does not), and Send, which waits for the digest when something
// is published and connects only after a match.

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>

#include <fstream>
#include <functional>

#include "AppTestSupport.h"
#include "kit/Fault.h"
#include "transfer/RescueClientSocket.h"

namespace {
using namespace std::chrono_literals;

const char REBOOT_QUESTION[] = "System is rescued successfully. Reboot system now?";

QString StatusOf(const CRescueClientDlg& dlg)
{
    return static_cast<QLabel*>(dlg.GetDlgItem(IDC_STATUS))->toolTip();
}

bool IsMarked(const CRescueClientDlg& dlg)
{
    return !dlg.GetDlgItem(IDC_STATUSMARK)->isHidden();
}

void Write(const std::string& strPath, const std::string& strText)
{
    std::ofstream(strPath, std::ios::binary) << strText;
}

struct SChecksumRow
{
    const char* pszName;
    // What lies beside image.hvp, made from its digest and another one.
    std::function<std::string(const std::string&strSha, const std::string&strOther)> sidecar, sums;
    bool bSent;
    const char* pszIdle; // a part of the idle status line once the digest is taken
};

void PrintTo(const SChecksumRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

using FText = std::function<std::string(const std::string&, const std::string&)>;
const FText NONE = [](const std::string&, const std::string&) { return std::string(); };

const SChecksumRow g_rows[] = {
    {"NonePublished", NONE, NONE, true, ""},
    {"SidecarBare", [](auto& sha, auto&) { return sha + "\n"; }, NONE, true,
     "matches the published checksum (image.hvp.sha256)"},
    {"SidecarText", [](auto& sha, auto&) { return sha + "  image.hvp\n"; }, NONE, true,
     "matches the published checksum (image.hvp.sha256)"},
    {"SidecarBinary", [](auto& sha, auto&) { return sha + " *image.hvp\n"; }, NONE, true,
     "matches the published checksum (image.hvp.sha256)"},
    {"SidecarTag", [](auto& sha, auto&) { return "SHA256 (image.hvp) = " + sha + "\n"; }, NONE, true,
     "matches the published checksum (image.hvp.sha256)"},
    {"SidecarWrong", [](auto&, auto& other) { return other + "  image.hvp\n"; }, NONE, false,
     "does not match the published checksum (image.hvp.sha256)"},
    {"Listing", NONE, [](auto& sha, auto& other) { return other + "  other.hvp\n" + sha + "  image.hvp\n"; },
     true, "matches the published checksum (SHA256SUMS)"},
    {"ListingAnotherDigestToo", NONE,
     [](auto& sha, auto& other) { return sha + "  image.hvp\n" + other + "  image.hvp\n"; }, false,
     "does not match the published checksum (SHA256SUMS)"},
    {"ListingOfOthersOnly", NONE, [](auto&, auto& other) { return other + "  other.hvp\n"; }, true, ""},
};

class CChecksumTest : public CAppTest, public ::testing::WithParamInterface<SChecksumRow>
{
};

TEST_P(CChecksumTest, SendConnectsOnlyAfterAMatch)
{
    const SChecksumRow& row = GetParam();
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = m_files.MakeFile("image.hvp", 70000);
    const std::string strSha = Sha256Hex(strFile);
    const std::string strOther(64, 'e');
    if (const std::string strText = row.sidecar(strSha, strOther); !strText.empty())
        Write(strFile + ".sha256", strText);
    if (const std::string strText = row.sums(strSha, strOther); !strText.empty())
        Write(m_files.File("SHA256SUMS"), strText);
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);

    // The digest comes from the background, onto the idle line.
    ASSERT_TRUE(ServeUntil([&] {
        return StatusOf(*pDlg).contains(QString::fromStdString("SHA-256 " + strSha));
    })) << StatusOf(*pDlg).toStdString();
    EXPECT_TRUE(StatusOf(*pDlg).contains(QString::fromUtf8(row.pszIdle))) << StatusOf(*pDlg).toStdString();
    EXPECT_EQ(IsMarked(*pDlg), !row.bSent) << "a mismatch is marked before Send";
    // And it can be copied.
    ChooseFromMenu(*pDlg, "Copy the file's SHA-256");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), strSha);

    m_boxes.Script({IDNO});
    Click(*pDlg, IDC_SEND);
    if (!row.bSent) {
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        const std::string& strBox = m_boxes.Shown()[0].strText;
        EXPECT_NE(strBox.find("does not match its published checksum"), std::string::npos) << strBox;
        EXPECT_NE(strBox.find(strSha), std::string::npos) << "the file's digest: " << strBox;
        EXPECT_NE(strBox.find(strOther), std::string::npos) << "the published digest: " << strBox;
        EXPECT_EQ(pDlg->GetSocket(), nullptr) << "a refused Send connects nowhere";
        EXPECT_TRUE(IsEnabled(*pDlg, IDC_SEND));
        EXPECT_TRUE(IsEnabled(*pDlg, IDC_FILENAME));
        return;
    }
    ASSERT_TRUE(ServeUntil([&] { return pDlg->GetSocket() && pDlg->GetSocket()->HasEnded(); }, 60s));
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{REBOOT_QUESTION});
    EXPECT_EQ(pDlg->GetLastOutcome().eKind, ETransferOutcome::Rescued);
    ASSERT_TRUE(peer.WaitForLine("done"));
    EXPECT_EQ(LineField(peer.FindLine("done"), "sha256"), strSha);

    // The history and Copy details say what vouched for the file.
    ASSERT_TRUE(ServeUntil([&] { return !pDlg->IsRecordPending(); }));
    ChooseFromMenu(*pDlg, "Copy details");
    const std::string strDetails = QApplication::clipboard()->text().toStdString();
    EXPECT_NE(strDetails.find("SHA-256: " + strSha + "\n"), std::string::npos) << strDetails;
    QFile history(QString::fromStdString(HistoryFile()));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const std::string strHistory = history.readAll().toStdString();
    const std::string strPublished =
        row.pszIdle[0] ? std::string(row.pszIdle).substr(std::string(row.pszIdle).find('(') + 1) : "";
    if (!strPublished.empty()) {
        const std::string strFrom = strPublished.substr(0, strPublished.size() - 1);
        EXPECT_NE(strDetails.find("Checksum: matches the published checksum (" + strFrom + ")"),
                  std::string::npos)
            << strDetails;
        EXPECT_NE(strHistory.find("\"verified_by\":\"" + strFrom + "\""), std::string::npos) << strHistory;
    } else {
        EXPECT_EQ(strDetails.find("Checksum:"), std::string::npos) << strDetails;
        EXPECT_EQ(strHistory.find("verified_by"), std::string::npos) << strHistory;
    }
}

INSTANTIATE_TEST_SUITE_P(Published, CChecksumTest, ::testing::ValuesIn(g_rows),
                         [](const auto& info) { return std::string(info.param.pszName); });

// Send pressed while the digest is still being taken (its first read held):
// with a checksum published, Send waits and says so, then connects once the
// digest matches.
TEST_F(CAppTest, SendWaitsForTheDigestWhenAChecksumIsPublished)
{
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = m_files.MakeFile("image.hvp", 70000);
    Write(m_files.File("SHA256SUMS"), Sha256Hex(strFile) + "  image.hvp\n");
    auto pDlg = OpenDialog(peer.GetPort());
    KitArmFault(EFaultPoint::Hang, 0);
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    ASSERT_TRUE(ServeUntil([] { return KitHungCount() == 1; }));
    m_boxes.Script({IDNO});
    Click(*pDlg, IDC_SEND);

    EXPECT_EQ(pDlg->GetSocket(), nullptr) << "connected before the digest was checked";
    EXPECT_TRUE(
        StatusOf(*pDlg).startsWith("Checking image.hvp against the published checksum (SHA256SUMS): "))
        << StatusOf(*pDlg).toStdString();
    EXPECT_FALSE(IsEnabled(*pDlg, IDC_SEND));
    EXPECT_FALSE(IsEnabled(*pDlg, IDC_FILENAME)) << "the file cannot change under the check";
    KitDisarmFaults();
    ASSERT_TRUE(ServeUntil([&] { return pDlg->GetSocket() && pDlg->GetSocket()->HasEnded(); }, 60s));
    EXPECT_EQ(pDlg->GetLastOutcome().eKind, ETransferOutcome::Rescued);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{REBOOT_QUESTION});
}

// Without a published checksum nothing waits: Send cancels the digest, which
// lets go of the file, and connects at once.
TEST_F(CAppTest, SendWaitsForNothingWhenNoChecksumIsPublished)
{
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = m_files.MakeSparseFile("image.hvp", 1ull << 30);
    auto pDlg = OpenDialog(peer.GetPort());
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    ASSERT_TRUE(ServeUntil([&] { return StatusOf(*pDlg).contains("SHA-256: "); }))
        << "the digest is being taken: " << StatusOf(*pDlg).toStdString();
    m_boxes.Script({IDNO});
    Click(*pDlg, IDC_SEND);
    EXPECT_NE(pDlg->GetSocket(), nullptr) << "Send waited";
    ASSERT_TRUE(WaitTransferring(*pDlg)) << "the transfer could not open the file";
    ChooseFromMenu(*pDlg, "Stop transfer");
}

// Stop transfer and Close while Send waits for the digest: the wait ends,
// nothing is contacted, and no box asks anything.
TEST_F(CAppTest, StopOrCloseDuringTheWaitContactsNothing)
{
    for (const bool bClose : {false, true}) {
        SCOPED_TRACE(bClose ? "Close" : "Stop transfer");
        CPeerHost peer;
        ASSERT_TRUE(peer.IsRunning());
        CTempDir files;
        const std::string strFile = files.MakeSparseFile("image.hvp", 4ull << 30);
        Write(strFile + ".sha256", std::string(64, 'e') + "\n");
        auto pDlg = OpenDialog(peer.GetPort());
        EnterTarget(*pDlg, "127.0.0.1", strFile);
        Click(*pDlg, IDC_SEND);
        ASSERT_TRUE(StatusOf(*pDlg).startsWith("Checking image.hvp")) << StatusOf(*pDlg).toStdString();
        if (bClose) {
            Click(*pDlg, IDCANCEL);
            EXPECT_FALSE(pDlg->isVisible());
        } else {
            ChooseFromMenu(*pDlg, "Stop transfer");
            EXPECT_TRUE(IsEnabled(*pDlg, IDC_SEND));
            EXPECT_TRUE(IsEnabled(*pDlg, IDC_FILENAME));
            EXPECT_EQ(StatusOf(*pDlg).toStdString(), "image.hvp: 4.0 GiB") << "the wait is over";
        }
        EXPECT_EQ(pDlg->GetSocket(), nullptr);
        EXPECT_TRUE(m_boxes.Shown().empty()) << ::testing::PrintToString(m_boxes.Texts());
        EXPECT_TRUE(peer.LinesWith("done").empty());
    }
}
// A read of the digest that will not return (a dead disk): Stop still ends
// the wait, and the digest, abandoned, keeps no lock from the Send after it.
TEST_F(CAppTest, StopDuringAReadThatWillNotReturnAbandonsTheDigest)
{
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = m_files.MakeFile("image.hvp", 70000);
    Write(strFile + ".sha256", Sha256Hex(strFile) + "\n");
    auto pDlg = OpenDialog(peer.GetPort());
    KitArmFault(EFaultPoint::Hang, 0);
    EnterTarget(*pDlg, "127.0.0.1", strFile);
    ASSERT_TRUE(ServeUntil([] { return KitHungCount() == 1; }));
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(StatusOf(*pDlg).startsWith("Checking image.hvp")) << StatusOf(*pDlg).toStdString();
    ChooseFromMenu(*pDlg, "Stop transfer");
    EXPECT_TRUE(IsEnabled(*pDlg, IDC_SEND));
    EXPECT_EQ(pDlg->GetSocket(), nullptr);
    EXPECT_EQ(KitHungCount(), 1) << "the read is still stuck, abandoned";

    // Without the sidecar nothing waits, and the file opens for the transfer.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(strFile + ".sha256")));
#ifdef _WIN32
    // Windows keeps the abandoned reader's share mode until its handle goes:
    // Send says the file cannot be opened, and connects nowhere.
    Click(*pDlg, IDC_SEND);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].strText.rfind("Cannot open the file", 0), 0u) << m_boxes.Shown()[0].strText;
    EXPECT_EQ(pDlg->GetSocket(), nullptr);
#else
    m_boxes.Script({IDNO});
    Click(*pDlg, IDC_SEND);
    ASSERT_TRUE(ServeUntil([&] { return pDlg->GetSocket() && pDlg->GetSocket()->HasEnded(); }, 60s));
    EXPECT_EQ(pDlg->GetLastOutcome().eKind, ETransferOutcome::Rescued);
#endif
    KitDisarmFaults();
}
} // namespace
