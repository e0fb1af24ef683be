// The reference model of the client's receive rules, and the real client socket
// beside it: first both against streams whose actions are spelled out here from
// the rules, then against each other over the committed corpus.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ClientRecord.h"
#include "kit/ErrorText.h"
#include "support/PacketBytes.h"
#include "support/PlatformErrors.h"

namespace {
constexpr std::uint8_t ONE_READ = 15;  // reads of up to 32768 bytes: the stream in one
constexpr std::uint8_t BYTE_READS = 0; // reads of one byte

Bytes Input(std::uint8_t nReads, bool bYes, std::initializer_list<Bytes> packets, std::uint8_t nMoreFlags = 0)
{
    Bytes in = {nReads, 0, static_cast<std::uint8_t>((bYes ? FUZZ_CLIENT_ANSWER_YES : 0) | nMoreFlags)};
    for (const auto& p : packets)
        in.insert(in.end(), p.begin(), p.end());
    return in;
}

const std::string QUESTION =
    "box 24 Rescue Client for ZentroMax: System is rescued successfully. Reboot system now?";
const std::string INVALID_CHANNEL = "box 30 Rescue Client for ZentroMax: Invalid channel number!";
const std::string INVALID_FILE = "box 30 Rescue Client for ZentroMax: The packet file is invalid!";
// A read through no open file: the system's code and text for it.
const std::string CANNOT_READ =
    "box 30 Rescue Client for ZentroMax: Cannot read the file /nonexistent/fuzz.hvp\n" +
    GetSystemErrorText(ERR_BAD_HANDLE);
const std::string REBOOT = "send 03 00 00 05 06";
const std::string ON = "state transferring";
const std::string OFF = "state idle";

struct SCase
{
    const char* pszName;
    Bytes input;
    std::vector<std::string> actions;
    const char* pszOutcome;
    int nOutcomeCode;
    const char* pszReboot;
    int nResultStatus;
    bool bTransferring;
    bool bClosed;
};

std::string Ended(const char* pszOutcome)
{
    return std::string("ended ") + pszOutcome;
}

std::vector<SCase> Cases()
{
    // Every closed client socket holds channel 255, and so does one that took
    // the grant FF 01 00 00.
    return {
        {"SuccessAnsweredYes",
         Input(ONE_READ, true, {GrantMsg(5), ResultMsg(5, 0)}),
         {ON, QUESTION, REBOOT, Ended("rescued"), OFF},
         "rescued",
         0,
         "sent",
         0,
         false,
         true},
        {"SuccessAnsweredYesOnAConnectionThatIsGone",
         Input(ONE_READ, true, {GrantMsg(5), ResultMsg(5, 0)}, FUZZ_CLIENT_SEND_FAILS),
         {ON, QUESTION, Ended("rescued"), OFF},
         "rescued",
         0,
         "send-failed",
         0,
         false,
         true},
        {"SuccessAnsweredNo",
         Input(ONE_READ, false, {GrantMsg(5), ResultMsg(5, 0)}),
         {ON, QUESTION, Ended("rescued"), OFF},
         "rescued",
         0,
         "declined",
         0,
         false,
         true},
        {"Grant255IgnoredThenResultForNoChannel",
         Input(ONE_READ, false, {GrantMsg(255), ResultMsg(255, 2)}),
         {INVALID_FILE, Ended("invalid-file"), OFF},
         "invalid-file",
         0,
         "not-asked",
         2,
         false,
         true},
        {"GrantFF01GivesChannel255AndASenderThatEndsAtOnce",
         Input(ONE_READ, false, {GrantMsg(0x01FF)}),
         {ON},
         "none",
         0,
         "not-asked",
         -1,
         true,
         false},
        {"SenderCannotReadTheFile",
         Input(ONE_READ, false, {GrantMsg(5)}),
         {ON, Ended("file-read-failed"), CANNOT_READ, OFF},
         "file-read-failed",
         ERR_BAD_HANDLE,
         "not-asked",
         -1,
         false,
         true},
        {"SecondGrantIgnored",
         Input(ONE_READ, false, {GrantMsg(5), GrantMsg(7), ResultMsg(7, 1), ResultMsg(5, 1)}),
         {ON, INVALID_CHANNEL, Ended("invalid-channel"), OFF},
         "invalid-channel",
         0,
         "not-asked",
         1,
         false,
         true},
        {"ResultForAnotherChannelIgnored",
         Input(ONE_READ, false, {GrantMsg(5), ResultMsg(9, 2)}),
         {ON, Ended("file-read-failed"), CANNOT_READ, OFF},
         "file-read-failed",
         ERR_BAD_HANDLE,
         "not-asked",
         -1,
         false,
         true},
        {"ShortGrantAndShortResultIgnored",
         Input(ONE_READ, false, {{3, 0, 0, 8, 2, 5, 0, 0}, {3, 0, 0, 6, 4, 255}}),
         {},
         "none",
         0,
         "not-asked",
         -1,
         false,
         false},
        {"BadHeaderDropsWhatFollowsInTheSameRead",
         Input(ONE_READ, false, {{3, 1, 0, 4}, GrantMsg(5), ResultMsg(255, 1)}),
         {},
         "none",
         0,
         "not-asked",
         -1,
         false,
         false},
        {"LengthBelowFourDropsTheRead",
         Input(ONE_READ, false, {{3, 0, 0, 3}, ResultMsg(255, 1)}),
         {},
         "none",
         0,
         "not-asked",
         -1,
         false,
         false},
        {"LengthAboveTheBufferDropsTheRead",
         Input(ONE_READ, false, {{3, 0, 0x20, 0x01}, ResultMsg(255, 1)}),
         {},
         "none",
         0,
         "not-asked",
         -1,
         false,
         false},
        {"UnknownTypesAndEmptyPacketsIgnored",
         Input(ONE_READ, false, {{3, 0, 0, 4}, {3, 0, 0, 5, 9}, ResultMsg(255, 7)}),
         {Ended("other-status"), OFF},
         "other-status",
         7,
         "not-asked",
         7,
         false,
         true},
        {"NothingIsParsedAfterTheClose",
         Input(ONE_READ, false, {ResultMsg(255, 1), GrantMsg(5)}),
         {INVALID_CHANNEL, Ended("invalid-channel"), OFF},
         "invalid-channel",
         0,
         "not-asked",
         1,
         false,
         true},
        // Byte by byte, the sender's report is served before the result is whole.
        {"ByteByByteTheSenderReportsFirst",
         Input(BYTE_READS, true, {GrantMsg(5), ResultMsg(5, 0)}),
         {ON, Ended("file-read-failed"), CANNOT_READ, OFF},
         "file-read-failed",
         ERR_BAD_HANDLE,
         "not-asked",
         -1,
         false,
         true},
        {"ByteByByteOnChannel255TheResultComes",
         Input(BYTE_READS, true, {GrantMsg(0x01FF), ResultMsg(255, 0)}),
         {ON, QUESTION, REBOOT, Ended("rescued"), OFF},
         "rescued",
         0,
         "sent",
         0,
         false,
         true},
    };
}

class CClientModelCase : public ::testing::TestWithParam<SCase>
{
};

TEST_P(CClientModelCase, ModelAndClientSocketTakeTheActionsOfTheRules)
{
    const SCase& c = GetParam();
    SClientRecord expected;
    expected.actions = c.actions;
    expected.strOutcome = c.pszOutcome;
    expected.nOutcomeCode = c.nOutcomeCode;
    expected.strReboot = c.pszReboot;
    expected.nResultStatus = c.nResultStatus;
    expected.bTransferring = c.bTransferring;
    expected.bClosed = c.bClosed;
    const SClientRecord model = RunClientModel(c.input);
    const SClientRecord real = RunClientSocket(c.input);
    EXPECT_EQ(model, expected) << "the model did:\n"
                               << DescribeClientRecord(model) << "expected:\n"
                               << DescribeClientRecord(expected);
    EXPECT_EQ(real, expected) << "the client socket did:\n"
                              << DescribeClientRecord(real) << "expected:\n"
                              << DescribeClientRecord(expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, CClientModelCase, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(ClientModel, AgreesWithTheClientSocketOnEveryCorpusFile)
{
    const std::filesystem::path dir = std::filesystem::path(RESCUE_FUZZ_CORPUS) / "client_receive";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << dir;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::string strWhy;
        EXPECT_TRUE(ClientAgreesWithModel(bytes, &strWhy)) << file.string() << "\n" << strWhy;
    }
}
} // namespace
