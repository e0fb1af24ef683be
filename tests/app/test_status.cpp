// The status line's words, apart from any widget: a row per phase and per
// outcome, with what is shown and what is announced to assistive technology.

#include <cerrno>
#include <functional>

#include <QString>

#include <gtest/gtest.h>

#include "app/StatusText.h"
#include "kit/ErrorText.h"

namespace {
using namespace std::chrono;
using namespace std::chrono_literals;

// The units themselves are tested with the core (tests/core/test_units.cpp).
TEST(StatusText, FileNamesLoseTheirFolder)
{
    EXPECT_EQ(BareFileName("/srv/packets/image.hvp"), "image.hvp");
    EXPECT_EQ(BareFileName("image.hvp"), "image.hvp");
}

struct SStatusRow
{
    const char* pszName;
    SStatusView view;
    std::string strShown;
    std::string strAnnounced = {}; // empty: as shown
    bool bFailed = false;          // marked as a failure
    std::string strGivesWay = {};  // the part shortened first when the line is short
};

void PrintTo(const SStatusRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

const auto T0 = system_clock::time_point(sys_days(2026y / 12 / 15)) + 14h + 2min;

SStatusView Phase(EStatusPhase ePhase, seconds waited = 0s)
{
    SStatusView view;
    view.ePhase = ePhase;
    view.strAddress = "192.168.1.20";
    view.strFileName = "/srv/image.hvp";
    view.tWaited = waited;
    return view;
}

SStatusView Sending(std::uint64_t nSent, std::uint64_t nSize, seconds elapsed)
{
    SStatusView view = Phase(EStatusPhase::Sending);
    view.progress.nPayloadSent = nSent;
    view.progress.nFileSize = nSize;
    view.progress.tTaken = steady_clock::now();
    view.progress.tStarted = view.progress.tTaken - elapsed;
    return view;
}

// What the MCU acknowledged, where the system tells it: the bar keeps nSent.
SStatusView Taken(std::uint64_t nSent, std::uint64_t nAcked, std::uint64_t nSize, seconds elapsed)
{
    SStatusView view = Sending(nSent, nSize, elapsed);
    view.progress.nPayloadAcked = nAcked;
    return view;
}

SStatusView Verdict(int nStatus)
{
    SStatusView view = Phase(EStatusPhase::VerdictReceived);
    view.nVerdict = nStatus;
    view.progress.nFileSize = 262ull << 20;
    view.outcome.tStarted = T0 - 3s;
    view.outcome.tEnded = T0; // when the verdict came
    return view;
}

// A system's text ends in a full stop on some systems and not on others.
std::string Sentence(std::string str)
{
    return str.ends_with('.') ? str : str + ".";
}

SStatusView Ended(ETransferOutcome eKind, int nCode = 0, ERebootRequest eReboot = ERebootRequest::NotAsked,
                  int nRebootError = 0)
{
    SStatusView view = Phase(EStatusPhase::Ended);
    view.progress.nFileSize = 262ull << 20;
    view.outcome.eKind = eKind;
    view.outcome.nCode = nCode;
    view.outcome.eReboot = eReboot;
    view.outcome.nRebootError = nRebootError;
    view.outcome.tStarted = T0 - 3s;
    view.outcome.tEnded = T0;
    return view;
}

std::vector<SStatusRow> Rows()
{
    const std::string at = " at " + FormatClock(T0);
    SStatusView idleWithFile = Phase(EStatusPhase::Idle);
    idleWithFile.nIdleSize = 262ull << 20;
    SStatusView idleNoFile = Phase(EStatusPhase::Idle);
    idleNoFile.strFileName.clear();
    SStatusView idleMissing = Phase(EStatusPhase::Idle);
    idleMissing.bIdleMissing = true;
    SStatusView noSocket = Ended(ETransferOutcome::ConnectFailed);
    noSocket.outcome.strText = GetSystemErrorText(EMFILE);
    SStatusView openFailed = Ended(ETransferOutcome::FileOpenFailed, ENOENT);
    const std::string unknown = "The MCU answered with result status 7, which this program does not know: "
                                "the rescue is not confirmed.";
    const std::string strSha(64, 'c');
    const auto idleDigest = [&](const std::function<void(SImageDigestView&)>& set) {
        SStatusView view = idleWithFile;
        set(view.digest);
        return view;
    };
    const SStatusView digestTaking = idleDigest([](SImageDigestView& d) {
        d.bTaking = true;
        d.nDone = 1ull << 30;
        d.nSize = 2ull << 30;
    });
    const SStatusView digestHeld = idleDigest([](SImageDigestView& d) { d.bTaking = d.bHeld = true; });
    const SStatusView digestTaken = idleDigest([&](SImageDigestView& d) { d.strSha256 = strSha; });
    const SStatusView digestMatches = idleDigest([&](SImageDigestView& d) {
        d.strSha256 = strSha;
        d.strPublishedFrom = "SHA256SUMS";
        d.matches = true;
    });
    const SStatusView digestDiffers = idleDigest([&](SImageDigestView& d) {
        d.strSha256 = strSha;
        d.strPublishedFrom = "image.hvp.sha256";
        d.matches = false;
    });
    const SStatusView sendWaits = idleDigest([](SImageDigestView& d) {
        d.bTaking = d.bSendWaits = true;
        d.nDone = 1ull << 29;
        d.nSize = 2ull << 30;
        d.strPublishedFrom = "SHA256SUMS";
    });
    const SStatusView sendWaitsHeld = idleDigest([](SImageDigestView& d) {
        d.bTaking = d.bSendWaits = d.bHeld = true;
        d.strPublishedFrom = "SHA256SUMS";
    });
    SStatusView stalled = Sending(118ull << 20, 262ull << 20, 10s);
    stalled.ePhase = EStatusPhase::Stalled;
    stalled.tWaited = 45s;
    SStatusView stalledTaken = Taken(200ull << 20, 118ull << 20, 262ull << 20, 10s);
    stalledTaken.ePhase = EStatusPhase::Stalled;
    stalledTaken.tWaited = 45s;
    SStatusView delivering = Taken(262ull << 20, 262ull << 20, 262ull << 20, 10s);
    delivering.progress.nPayloadAcked = (262ull << 20) - 2516582; // 2.4 MiB to go
    delivering.ePhase = EStatusPhase::Delivering;
    SStatusView stalledAdvised = stalled;
    stalledAdvised.bAdvise = true;
    SStatusView connectingLong = Phase(EStatusPhase::Connecting, 15s);
    connectingLong.bAdvise = true;
    SStatusView grantLong = Phase(EStatusPhase::AwaitingGrant, 72s);
    grantLong.bAdvise = true;
    SStatusView verdictLong = Phase(EStatusPhase::AwaitingVerdict, 60s);
    verdictLong.bAdvise = true;
    return {
        // The first start: what to do, in one line.
        {"IdleNothingChosen", idleNoFile,
         "Type the MCU's address or use Find\u2026, choose the packet file, press Send.", "Ready"},
        {"IdleWithAFile", idleWithFile, "image.hvp: 262 MiB", "", false, "image.hvp"},
        // The digest's percent moves on the line, never in what is announced.
        {"IdleTakingTheDigest", digestTaking, "image.hvp: 262 MiB \u00b7 SHA-256: 50 %",
         "image.hvp: 262 MiB \u00b7 taking its SHA-256", false, "image.hvp"},
        {"IdleDigestWaitsForTheFile", digestHeld,
         "image.hvp: 262 MiB \u00b7 SHA-256: waiting for the file to be let go",
         "image.hvp: 262 MiB \u00b7 taking its SHA-256", false, "image.hvp"},
        {"IdleDigestTaken", digestTaken, "image.hvp: 262 MiB \u00b7 SHA-256 " + strSha, "", false,
         "image.hvp"},
        {"IdleDigestMatches", digestMatches,
         "image.hvp: 262 MiB \u00b7 SHA-256 " + strSha +
             " \u00b7 matches the published checksum (SHA256SUMS)",
         "", false, "image.hvp"},
        {"IdleDigestDiffers", digestDiffers,
         "image.hvp: 262 MiB \u00b7 SHA-256 " + strSha +
             " \u00b7 does not match the published checksum (image.hvp.sha256)",
         "", true, "image.hvp"},
        {"SendWaitsForTheDigest", sendWaits,
         "Checking image.hvp against the published checksum (SHA256SUMS): 25 %",
         "Checking image.hvp against the published checksum (SHA256SUMS)", false, "image.hvp"},
        {"SendWaitsForTheFileToBeLetGo", sendWaitsHeld,
         "Waiting for image.hvp to be let go, to check it against the published checksum (SHA256SUMS)\u2026",
         "Checking image.hvp against the published checksum (SHA256SUMS)", false, "image.hvp"},
        {"IdleFileMissing", idleMissing, "The packet file /srv/image.hvp does not exist.", "", true,
         "/srv/image.hvp"},
        {"Connecting", Phase(EStatusPhase::Connecting, 9s), "Connecting to 192.168.1.20\u2026 0:09",
         "Connecting to 192.168.1.20\u2026"},
        // Past a phase's usual time, one line of what to do, heard once.
        {"ConnectingLong", connectingLong,
         "Connecting to 192.168.1.20\u2026 0:15 \u00b7 No answer yet: check the cable and that the MCU is in "
         "rescue mode.",
         "Connecting to 192.168.1.20\u2026 \u00b7 No answer yet: check the cable and that the MCU is in "
         "rescue mode."},
        {"AwaitingGrantLong", grantLong,
         "Waiting for the MCU to grant a channel\u2026 1:12 \u00b7 The MCU may not be in rescue mode; Stop "
         "transfer ends the wait.",
         "Waiting for the MCU to grant a channel\u2026 \u00b7 The MCU may not be in rescue mode; Stop "
         "transfer ends the wait."},
        {"AwaitingVerdictLong", verdictLong,
         "Waiting for the MCU's verdict\u2026 1:00 \u00b7 An MCU writing its flash may take minutes; Stop "
         "transfer ends the wait.",
         "Waiting for the MCU's verdict\u2026 \u00b7 An MCU writing its flash may take minutes; Stop "
         "transfer ends the wait."},
        {"AwaitingGrant", Phase(EStatusPhase::AwaitingGrant, 72s),
         "Waiting for the MCU to grant a channel\u2026 1:12", "Waiting for the MCU to grant a channel\u2026"},
        // The numbers before the name, which gives way first.
        {"Sending", Sending(118ull << 20, 262ull << 20, 10s),
         "Sending: 45 % \u00b7 118 of 262 MiB \u00b7 12 MB/s \u00b7 0:13 left \u00b7 image.hvp",
         "Sending image.hvp", false, "image.hvp"},
        // Everything handed over counts for the bar; the line tells what the
        // MCU took, and says so.
        {"SendingTakenByTheMcu", Taken(200ull << 20, 118ull << 20, 262ull << 20, 10s),
         "Sending: 45 % taken by the MCU \u00b7 118 of 262 MiB \u00b7 12 MB/s \u00b7 0:13 left \u00b7 "
         "image.hvp",
         "Sending image.hvp", false, "image.hvp"},
        // No time left in the first 3 s, nor before 1 % is taken.
        {"SendingTimeLeftNotYet", Taken(2ull << 20, 1ull << 20, 262ull << 20, 2s),
         "Sending: 0 % taken by the MCU \u00b7 1 of 262 MiB \u00b7 524 kB/s \u00b7 image.hvp",
         "Sending image.hvp", false, "image.hvp"},
        {"StalledTaken", stalledTaken, "The MCU has taken no data for 0:45 \u00b7 45 % of image.hvp taken",
         "The MCU has taken no data", false, "image.hvp"},
        {"Delivering", delivering, "The MCU is taking the last 2 MiB\u2026",
         "The MCU is taking the last of the file"},
        {"SendingNothingYet", Sending(0, 5000, 0s), "Sending: 0 % \u00b7 0 of 5 KiB \u00b7 image.hvp",
         "Sending image.hvp", false, "image.hvp"},
        {"Stalled", stalled, "The MCU has taken no data for 0:45 \u00b7 45 % of image.hvp sent",
         "The MCU has taken no data", false, "image.hvp"},
        {"StalledWithAdvice", stalledAdvised,
         "The MCU has taken no data for 0:45 \u00b7 45 % of image.hvp sent \u00b7 It may be writing its "
         "flash: wait, or Stop transfer ends it.",
         "The MCU has taken no data \u00b7 It may be writing its flash: wait, or Stop transfer ends it.",
         false, "image.hvp"},
        {"AwaitingVerdict", Phase(EStatusPhase::AwaitingVerdict, 7s),
         "Waiting for the MCU's verdict\u2026 0:07", "Waiting for the MCU's verdict\u2026"},
        // From the moment the verdict comes, while its box is open: when it
        // came, and for a success the question still to be answered.
        {"VerdictRescued", Verdict(0),
         "192.168.1.20 rescued" + at +
             " with image.hvp (262 MiB in 0:03); waiting for the answer about the reboot\u2026",
         "", false, "image.hvp"},
        {"VerdictInvalidChannel", Verdict(1), "192.168.1.20" + at + ": Invalid channel number!", "", true},
        {"VerdictInvalidFile", Verdict(2), "192.168.1.20" + at + ": The packet file is invalid!", "", true},
        {"VerdictOtherStatus", Verdict(7), "192.168.1.20" + at + ": " + unknown, "", true},
        {"RescuedRebootSent", Ended(ETransferOutcome::Rescued, 0, ERebootRequest::Sent),
         "192.168.1.20 rescued" + at + " with image.hvp (262 MiB in 0:03); reboot requested.", "", false,
         "image.hvp"},
        {"RescuedNoReboot", Ended(ETransferOutcome::Rescued, 0, ERebootRequest::Declined),
         "192.168.1.20 rescued" + at + " with image.hvp (262 MiB in 0:03); no reboot requested.", "", false,
         "image.hvp"},
        // Rescued, but the MCU was not told to reboot: the operator has to act.
        {"RescuedRebootNotSent", Ended(ETransferOutcome::Rescued, 0, ERebootRequest::SendFailed, EPIPE),
         "192.168.1.20 rescued" + at +
             " with image.hvp (262 MiB in 0:03); the reboot request could not be sent: " +
             GetSystemErrorText(EPIPE),
         "", true, "image.hvp"},
        {"InvalidChannel", Ended(ETransferOutcome::InvalidChannel),
         "192.168.1.20" + at + ": Invalid channel number!", "", true},
        {"InvalidFile", Ended(ETransferOutcome::InvalidFile),
         "192.168.1.20" + at + ": The packet file is invalid!", "", true},
        {"OtherStatus", Ended(ETransferOutcome::OtherStatus, 7), "192.168.1.20" + at + ": " + unknown, "",
         true},
        {"StoppedByTheOperator", Ended(ETransferOutcome::EndedByOwner),
         "Transfer to 192.168.1.20 stopped by the operator" + at + ".", "", true},
        {"ConnectionReset", Ended(ETransferOutcome::ConnectionLost, ECONNRESET),
         "The connection to 192.168.1.20 was lost" + at + ": " + GetSystemErrorText(ECONNRESET), "", true},
        {"ConnectionClosed", Ended(ETransferOutcome::ConnectionLost, 0),
         "The connection to 192.168.1.20 was lost" + at + ": the MCU closed it before its verdict.", "",
         true},
        // The system's text, then the likely next step.
        {"CouldNotConnect", Ended(ETransferOutcome::ConnectFailed, ECONNREFUSED),
         "Could not connect to 192.168.1.20" + at + ": " + Sentence(GetSystemErrorText(ECONNREFUSED)) +
             " Check the address and that the MCU is in rescue mode.",
         "", true},
        // No socket could be made: this machine's trouble, no step about the MCU.
        {"CouldNotMakeASocket", noSocket,
         "Could not connect to 192.168.1.20" + at + ": " + Sentence(GetSystemErrorText(EMFILE)), "", true},
        {"FileOpenFailed", openFailed,
         "Cannot open the file /srv/image.hvp for 192.168.1.20" + at + ": " + GetSystemErrorText(ENOENT), "",
         true, "/srv/image.hvp"},
        {"FileReadFailed", Ended(ETransferOutcome::FileReadFailed, EIO),
         "Cannot read the file /srv/image.hvp for 192.168.1.20" + at + ": " + GetSystemErrorText(EIO), "",
         true, "/srv/image.hvp"},
    };
}

class CStatusTextTest : public ::testing::TestWithParam<SStatusRow>
{
};

TEST_P(CStatusTextTest, ShownAndAnnounced)
{
    const SStatusRow& row = GetParam();
    const SStatusText text = FormatStatus(row.view);
    // The rows are UTF-8; the texts are in the system's encoding, as file names are.
    EXPECT_EQ(text.strShown, row.strShown);
    EXPECT_EQ(text.strAnnounced, row.strAnnounced.empty() ? row.strShown : row.strAnnounced);
    EXPECT_EQ(text.bFailed, row.bFailed);
    EXPECT_EQ(text.strShown.substr(text.nNameAt, text.nNameLen), row.strGivesWay);
}

INSTANTIATE_TEST_SUITE_P(Status, CStatusTextTest, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return std::string(info.param.pszName); });

// The status line fitted to a width, measured here in characters: what gives
// way first, and that the numbers and the outcome's end stay.
struct SFitRow
{
    const char* pszName;
    SStatusView view;
    int nWidth;
    std::string strFitted; // UTF-8
};

std::vector<SFitRow> FitRows()
{
    const std::string strLong = "zentromax-4100-" + std::string(90, 'x') + "-rescue-image.hvp"; // 122
    SStatusView sending = Sending(118ull << 20, 262ull << 20, 10s);
    sending.strFileName = "/srv/" + strLong;
    const SStatusView lost = Ended(ETransferOutcome::ConnectionLost);
    SStatusView emoji = Phase(EStatusPhase::Idle);
    const std::string strEmojiPath = "/srv/\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600.hvp";
    emoji.strFileName = strEmojiPath;
    emoji.nIdleSize = 10;
    return {
        {"FitsAsItIs", Phase(EStatusPhase::Connecting), 40, "Connecting to 192.168.1.20\u2026 0:00"},
        {"LongNameGivesWayInItsMiddle", sending, 80,
         "Sending: 45 % \u00b7 118 of 262 MiB \u00b7 12 MB/s \u00b7 0:13 left \u00b7 "
         "zentromax-41\u2026ue-image.hvp"},
        {"NameKeptToItsEndsThenTheLineIsCut", sending, 30, "Sending: 45 % \u00b7 118 of 262 Mi\u2026"},
        {"LongOutcomeIsCutAtItsEnd", lost, 40, "The connection to 192.168.1.20 was lost\u2026"},
        // Never half of a character outside the basic plane (two UTF-16 units).
        {"NoHalfCharacters", emoji, 12, "\U0001F600\U0001F600\u2026.hvp:\u2026"},
    };
}

TEST(StatusLine, FittedToItsWidth)
{
    for (const SFitRow& row : FitRows()) {
        SCOPED_TRACE(row.pszName);
        const SStatusText text = FormatStatus(row.view);
        const QString strFitted =
            FitStatusLine(text, row.nWidth, [](const QString& str) { return static_cast<int>(str.size()); });
        EXPECT_EQ(strFitted.toStdString(), row.strFitted);
        EXPECT_LE(strFitted.size(), row.nWidth);
    }
}

TEST(StatusLine, AverageRateIsTakenOverTheData)
{
    // 40 MiB between the grant and the last movement, 20 s; a verdict and a
    // box much later do not count.
    STransferProgress progress;
    progress.nPayloadSent = 40ull << 20;
    progress.tStarted = steady_clock::now() - 300s;
    progress.tLastMoved = progress.tStarted + 20s;
    progress.tTaken = progress.tStarted + 296s;
    EXPECT_DOUBLE_EQ(progress.AverageRate(), static_cast<double>(40ull << 20) / 20.0);
    progress.nPayloadSent = 0;
    EXPECT_EQ(progress.AverageRate(), 0.0);
    EXPECT_EQ(STransferProgress{}.AverageRate(), 0.0);
}

// The status line of a running transfer is a view of the transfer's own state:
// its phase, when that began, its verdict and when data last moved.
TEST(StatusView, RunningTransferComesFromTheTransfersOwnState)
{
    struct SRow
    {
        const char* pszName;
        ETransferPhase ePhase;
        seconds inPhase;   // since the phase began
        milliseconds idle; // since data last moved
        std::optional<std::uint8_t> verdict;
        EStatusPhase eShown;
        seconds waited;
        int nVerdict;
    };
    const SRow rows[] = {
        {"connecting", ETransferPhase::Connecting, 9s, 0ms, {}, EStatusPhase::Connecting, 9s, 0},
        {"awaiting the grant",
         ETransferPhase::AwaitingGrant,
         72s,
         0ms,
         {},
         EStatusPhase::AwaitingGrant,
         72s,
         0},
        {"sending", ETransferPhase::Sending, 60s, 0ms, {}, EStatusPhase::Sending, 0s, 0},
        {"sending, just short of a stall",
         ETransferPhase::Sending,
         60s,
         STALL_AFTER - 1ms,
         {},
         EStatusPhase::Sending,
         0s,
         0},
        {"stalled", ETransferPhase::Sending, 60s, STALL_AFTER, {}, EStatusPhase::Stalled, STALL_AFTER, 0},
        {"stalled for long", ETransferPhase::Sending, 90s, 45s, {}, EStatusPhase::Stalled, 45s, 0},
        {"awaiting the verdict",
         ETransferPhase::AwaitingVerdict,
         7s,
         30s,
         {},
         EStatusPhase::AwaitingVerdict,
         7s,
         0},
        {"verdict received", ETransferPhase::VerdictReceived, 0s, 30s, 2, EStatusPhase::VerdictReceived, 0s,
         2},
    };
    const auto now = steady_clock::now();
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.pszName);
        SStatusView view = Phase(EStatusPhase::Idle);
        view.progress.nFileSize = 5000;
        view.progress.tStarted = now - 60s;
        view.progress.tLastMoved = now - row.idle;
        ShowRunningTransfer(view, row.ePhase, now - row.inPhase, row.verdict, now);
        EXPECT_EQ(view.ePhase, row.eShown);
        EXPECT_EQ(view.tWaited, row.waited);
        EXPECT_EQ(view.nVerdict, row.nVerdict);
    }
}

// Advice comes once a waiting phase has gone on past its usual time, with the
// stall notice at once, and never in a phase that is moving.
TEST(StatusView, AdviceComesPastAPhasesUsualTime)
{
    struct SRow
    {
        const char* pszName;
        ETransferPhase ePhase;
        seconds inPhase;
        milliseconds idle; // since data last moved
        bool bAdvise;
    };
    const SWaitAdvice advice; // as the dialog has it
    const SRow rows[] = {
        {"connecting, short of the usual time", ETransferPhase::Connecting, advice.connect - 1s, 0ms, false},
        {"connecting for long", ETransferPhase::Connecting, advice.connect, 0ms, true},
        {"no grant, short of the usual time", ETransferPhase::AwaitingGrant, advice.connect - 1s, 0ms, false},
        {"no grant for long", ETransferPhase::AwaitingGrant, advice.connect, 0ms, true},
        {"sending for long, data moving", ETransferPhase::Sending, 600s, 0ms, false},
        {"stalled", ETransferPhase::Sending, 60s, STALL_AFTER, true},
        {"no verdict, short of the usual time", ETransferPhase::AwaitingVerdict, advice.verdict - 1s, 0ms,
         false},
        {"no verdict for long", ETransferPhase::AwaitingVerdict, advice.verdict, 0ms, true},
    };
    const auto now = steady_clock::now();
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.pszName);
        SStatusView view = Phase(EStatusPhase::Idle);
        view.progress.nFileSize = 5000;
        view.progress.tStarted = now - 60s;
        view.progress.tLastMoved = now - row.idle;
        ShowRunningTransfer(view, row.ePhase, now - row.inPhase, {}, now, advice);
        EXPECT_EQ(view.bAdvise, row.bAdvise);
    }
    // A shorter usual time, as a test has it, comes sooner.
    SStatusView view = Phase(EStatusPhase::Idle);
    ShowRunningTransfer(view, ETransferPhase::AwaitingGrant, now - 1s, {}, now, {1s, 1s});
    EXPECT_TRUE(view.bAdvise);
}
} // namespace
