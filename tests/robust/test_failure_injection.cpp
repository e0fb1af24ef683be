// Failure injection: each failable platform call on a transfer's path made to
// fail once, in turn, while the operator sends a file through the dialog. No
// crash, no leak (the AddressSanitizer run checks), and either a clear message
// or the silent path the program promises: a refused start request or a sender
// that never started leave the transfer waiting for the operator's Close.

#include <gtest/gtest.h>

#include <cerrno>

#include "RobustHarness.h"
#include "kit/ErrorText.h"
#include "kit/Fault.h"
#include "transfer/RescueClientSocket.h"

namespace {
using namespace std::chrono_literals;

const char REBOOT_QUESTION[] = "System is rescued successfully. Reboot system now?";
const char TERMINATE_QUESTION[] =
    "The ZentroMax packet file is transfering,\ndo you really want to terminate it?";
constexpr std::uint64_t FILE_SIZE = 5000;

// Where the dialog rests once the failure has played out.
enum class ERest
{
    Idle,        // Send enabled; the transfer is over or never began
    Connected,   // Send disabled, nothing granted: the peer never heard the start request
    Transferring // Send disabled, granted, nothing sent: no sender runs
};

struct SInjected
{
    const char* pszName;
    EFaultPoint point;
    int nError;
    int nSkip;                      // calls at that point that succeed first
    std::vector<std::string> boxes; // "{file}": the path; "{error}": the system's text for nError
    ERest eRest;
    EWire eWire;
};

void PrintTo(const SInjected& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

// clang-format off
const SInjected g_injected[] = {
    {"Socket", EFaultPoint::Socket, EMFILE, 0, {"Cannot create a socket!"},
     ERest::Idle, EWire::NothingAnnounced},
    {"Connect", EFaultPoint::Connect, ENETUNREACH, 0, {"{error}"}, ERest::Idle, EWire::NothingAnnounced},
    // The start request's send is not examined: the peer never hears of the
    // file and the client waits for a grant until the operator closes.
    {"SendOfTheStartRequest", EFaultPoint::Send, EPIPE, 0, {}, ERest::Connected, EWire::NothingAnnounced},
    // The sender retries a refused send after its pause.
    {"SendOfData", EFaultPoint::Send, ENOBUFS, 1, {REBOOT_QUESTION}, ERest::Idle, EWire::Whole},
    // The bytes stay in the socket, so the next read event reads them.
    {"Receive", EFaultPoint::Receive, ECONNRESET, 0, {REBOOT_QUESTION}, ERest::Idle, EWire::Whole},
    // The dialog's own check before connecting opens the file first; this is
    // the client socket's open once connected (the file can change meanwhile).
    {"Open", EFaultPoint::Open, EACCES, 1, {"Cannot open the file {file}\n{error}"},
     ERest::Idle, EWire::NothingAnnounced},
    {"Read", EFaultPoint::Read, EIO, 0, {"Cannot read the file {file}\n{error}"}, ERest::Idle, EWire::NoData},
    {"ThreadStart", EFaultPoint::ThreadStart, EAGAIN, 0, {}, ERest::Transferring, EWire::NoData},
};
// clang-format on

std::vector<std::string> Expected(const SInjected& c, const std::string& strPath)
{
    std::vector<std::string> out = WithPath(c.boxes, strPath);
    for (auto& s : out)
        if (const auto nPos = s.find("{error}"); nPos != std::string::npos)
            s.replace(nPos, 7, GetSystemErrorText(c.nError));
    return out;
}

class CFailureInjection : public ::testing::TestWithParam<SInjected>
{
protected:
    void TearDown() override { KitDisarmFaults(); }
};
} // namespace

TEST_P(CFailureInjection, EachFailableCallFailingOnceEndsCleanly)
{
    const SInjected& c = GetParam();
    CTempDir dir;
    const std::string strFile = dir.MakeFile("image.hvp", FILE_SIZE);
    const auto expected = Expected(c, strFile);
    // A program of its own: the failures armed here would hit an in-process
    // MCU's sockets as well.
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    CDialogDriver dialog(dir.File("settings"));
    dialog.Open(peer.GetPort());
    dialog.SetTarget(LOOPBACK, strFile);

    KitArmFault(c.point, c.nError, c.nSkip);
    dialog.Click(IDC_SEND);
    const CRescueClientSocket* pSocket = dialog.GetSocket();
    ASSERT_NE(pSocket, nullptr);
    switch (c.eRest) {
    case ERest::Idle:
        ASSERT_TRUE(ServeUntil(
            [&] {
                return dialog.IsEnabled(IDC_SEND) && dialog.m_boxes.Shown().size() >= expected.size() &&
                       pSocket->HasSenderEnded();
            },
            60s));
        break;
    case ERest::Connected:
        // Connected: the file is open and its start request was handed over.
        ASSERT_TRUE(ServeUntil([&] { return pSocket->GetProgress().nFileSize == FILE_SIZE; }));
        break;
    case ERest::Transferring:
        ASSERT_TRUE(ServeUntil([&] { return pSocket->IsTransferring(); }));
        break;
    }
    // Nothing more comes of it while the operator looks on.
    ServeIdle(300ms);
    EXPECT_EQ(dialog.m_boxes.Texts(), expected);
    EXPECT_EQ(dialog.IsEnabled(IDC_SEND), c.eRest == ERest::Idle);
    EXPECT_EQ(pSocket->IsTransferring(), c.eRest == ERest::Transferring);
    if (c.eRest != ERest::Idle) {
        EXPECT_EQ(pSocket->GetProgress().nPayloadSent, 0u);
        EXPECT_FALSE(pSocket->GetProgress().bEndSent);
    }

    // The operator's Close: asked first only while a transfer shows as running.
    dialog.m_boxes.Clear();
    dialog.m_boxes.Script({IDYES});
    dialog.Click(IDCANCEL);
    EXPECT_EQ(dialog.m_boxes.Texts(), c.eRest == ERest::Transferring
                                          ? std::vector<std::string>{TERMINATE_QUESTION}
                                          : std::vector<std::string>{});
    EXPECT_TRUE(pSocket->HasSenderEnded());
    EXPECT_FALSE(pSocket->IsTransferring());
    EXPECT_EQ(pSocket->GetProgress().bEndSent, c.eWire == EWire::Whole);
    ExpectWire(peer, c.eWire, FILE_SIZE);
}

INSTANTIATE_TEST_SUITE_P(Robust, CFailureInjection, ::testing::ValuesIn(g_injected),
                         [](const auto& info) { return std::string(info.param.pszName); });
