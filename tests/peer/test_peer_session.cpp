// The simulated MCU's protocol logic, driven byte by byte without a socket.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>

#include "peer/PeerSession.h"
#include "support/PacketBytes.h"
#include "support/PeerProcess.h"

namespace {
const std::string PEER = "127.0.0.1:5555";
const std::string MCU = "127.0.0.1:7777"; // where the client reached it
const std::string GRANT_5 = "030000090205000000";
const std::string RESULT_5_OK = "03000007040500";

using Tweak = std::function<void(SPeerOptions&)>;

SPeerOptions Options(const Tweak& tweak)
{
    SPeerOptions options;
    if (tweak)
        tweak(options);
    return options;
}

// The actions as one readable line: replies in hex, the rest by name.
std::string Script(const std::vector<SPeerAction>& actions)
{
    std::string s;
    for (const auto& action : actions) {
        if (!s.empty())
            s += ' ';
        switch (action.eKind) {
        case SPeerAction::EKind::Reply:
            s += ToHex(action.bytes);
            break;
        case SPeerAction::EKind::Pause:
            s += "pause:" + std::to_string(action.nMs);
            break;
        case SPeerAction::EKind::StopReading:
            s += "stop-reading";
            break;
        case SPeerAction::EKind::ShutdownWrite:
            s += "shutdown";
            break;
        case SPeerAction::EKind::Close:
            s += "close";
            break;
        case SPeerAction::EKind::Reset:
            s += "reset";
            break;
        }
    }
    return s;
}

// "grant of 255 first" as GrantOf255First, for a row's name.
std::string CamelCase(const std::string& strWords)
{
    std::string strOut;
    bool bStart = true;
    for (const char c : strWords) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            bStart = true;
            continue;
        }
        strOut += bStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        bStart = false;
    }
    return strOut;
}

std::vector<std::string> Lines(const std::vector<SPeerLogLine>& log, bool bError)
{
    std::vector<std::string> lines;
    for (const auto& line : log)
        if (line.bError == bError)
            lines.push_back(line.strText);
    return lines;
}
} // namespace

struct SOptionsRow
{
    const char* pszName;
    Tweak tweak;
    std::string strAfterStart;
    std::optional<std::string> afterEnd; // none when no usable grant went out
};

void PrintTo(const SOptionsRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CAnswerTest : public ::testing::TestWithParam<SOptionsRow>
{
};

TEST_P(CAnswerTest, AnswersAsItsOptionsSay)
{
    const SOptionsRow& c = GetParam();
    const SPeerOptions options = Options(c.tweak);
    CPeerSession session(options, PEER, MCU);
    session.Feed(StartMsg("x.hvp"));
    EXPECT_EQ(Script(session.TakeActions()), c.strAfterStart);
    if (!c.afterEnd)
        return;
    session.Feed(Transfer(Pattern(100), options.GetChannel()));
    EXPECT_EQ(Script(session.TakeActions()), *c.afterEnd);
    EXPECT_TRUE(Lines(session.TakeLog(), true).empty());
}

INSTANTIATE_TEST_SUITE_P(
    PeerSession, CAnswerTest,
    ::testing::Values(
        SOptionsRow{.pszName = "defaults", .tweak = {}, .strAfterStart = GRANT_5, .afterEnd = RESULT_5_OK},
        SOptionsRow{.pszName = "grant of 255 first",
                    .tweak = [](auto& o) { o.bGrant255First = true; },
                    .strAfterStart = "0300000902ff000000 " + GRANT_5,
                    .afterEnd = RESULT_5_OK},
        SOptionsRow{.pszName = "no grant",
                    .tweak = [](auto& o) { o.bNoGrant = true; },
                    .strAfterStart = "",
                    .afterEnd = std::nullopt},
        SOptionsRow{.pszName = "short grant",
                    .tweak = [](auto& o) { o.bShortGrant = true; },
                    .strAfterStart = "0300000802050000",
                    .afterEnd = std::nullopt},
        SOptionsRow{.pszName = "grant value whose low byte is 255",
                    .tweak = [](auto& o) { o.nGrantValue = 0x1FF; },
                    .strAfterStart = "0300000902ff010000",
                    .afterEnd = "0300000704ff00"},
        SOptionsRow{.pszName = "second grant",
                    .tweak = [](auto& o) { o.secondGrant = 7; },
                    .strAfterStart = GRANT_5 + " 030000090207000000",
                    .afterEnd = RESULT_5_OK},
        SOptionsRow{.pszName = "result before the grant",
                    .tweak = [](auto& o) { o.bResultBeforeGrant = true; },
                    .strAfterStart = RESULT_5_OK + " " + GRANT_5,
                    .afterEnd = RESULT_5_OK},
        SOptionsRow{.pszName = "bad header",
                    .tweak = [](auto& o) { o.bBadHeader = true; },
                    .strAfterStart = "040000090205000000 " + GRANT_5,
                    .afterEnd = RESULT_5_OK},
        SOptionsRow{.pszName = "length below 4",
                    .tweak = [](auto& o) { o.badLength = 2; },
                    .strAfterStart = "03000002 " + GRANT_5,
                    .afterEnd = RESULT_5_OK},
        SOptionsRow{.pszName = "length with filler",
                    .tweak = [](auto& o) { o.badLength = 7; },
                    .strAfterStart = "03000007000000 " + GRANT_5,
                    .afterEnd = RESULT_5_OK},
        SOptionsRow{.pszName = "raw bytes",
                    .tweak =
                        [](auto& o) {
                            o.beforeGrant = {0xDE, 0xAD};
                        },
                    .strAfterStart = "dead " + GRANT_5,
                    .afterEnd = RESULT_5_OK},
        SOptionsRow{.pszName = "status 2",
                    .tweak = [](auto& o) { o.nStatus = RESULT_INVALID_FILE; },
                    .strAfterStart = GRANT_5,
                    .afterEnd = "03000007040502"},
        SOptionsRow{.pszName = "result for another channel",
                    .tweak = [](auto& o) { o.resultChannel = 9; },
                    .strAfterStart = GRANT_5,
                    .afterEnd = "03000007040900"},
        SOptionsRow{.pszName = "short result",
                    .tweak = [](auto& o) { o.bShortResult = true; },
                    .strAfterStart = GRANT_5,
                    .afterEnd = "030000060405"},
        SOptionsRow{.pszName = "verdict delay",
                    .tweak = [](auto& o) { o.nVerdictDelayMs = 250; },
                    .strAfterStart = GRANT_5,
                    .afterEnd = "pause:250 " + RESULT_5_OK},
        SOptionsRow{.pszName = "half close",
                    .tweak = [](auto& o) { o.bHalfClose = true; },
                    .strAfterStart = GRANT_5,
                    .afterEnd = "shutdown"},
        SOptionsRow{.pszName = "refused, not ready yet",
                    .tweak = [](auto& o) { o.bRefuse = true; },
                    .strAfterStart = "reset",
                    .afterEnd = std::nullopt}),
    [](const auto& info) { return CamelCase(info.param.pszName); });

TEST(PeerSession, BadLengthFillsUpToTheLengthItAnnounces)
{
    CPeerSession session(Options([](auto& o) { o.badLength = 9000; }), PEER, MCU);
    session.Feed(StartMsg("x.hvp"));
    const auto actions = session.TakeActions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].bytes, FromHex("03002328") + Bytes(8996, 0));
}

struct SThresholdRow
{
    const char* pszName;
    Tweak tweak;
    std::string strActions;
    std::string strBytes;
    bool bOpen;
};

void PrintTo(const SThresholdRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CThresholdTest : public ::testing::TestWithParam<SThresholdRow>
{
};

TEST_P(CThresholdTest, PayloadThresholdsEndOrStallTheConnection)
{
    const SThresholdRow& c = GetParam();
    CPeerSession session(Options(c.tweak), PEER, MCU);
    session.Feed(StartMsg("x.hvp") + Transfer(Pattern(3 * 1024)));
    EXPECT_EQ(Script(session.TakeActions()), c.strActions);
    EXPECT_EQ(session.IsOpen(), c.bOpen);
    EXPECT_FALSE(session.IsReading());
    const std::string strDone = session.Finish();
    EXPECT_EQ(LineField(strDone, "bytes"), c.strBytes);
    EXPECT_EQ(LineField(strDone, "end"), "no");
}

INSTANTIATE_TEST_SUITE_P(PeerSession, CThresholdTest,
                         ::testing::Values(SThresholdRow{.pszName = "close after 2048",
                                                         .tweak = [](auto& o) { o.closeAfter = 2048; },
                                                         .strActions = GRANT_5 + " close",
                                                         .strBytes = "2048",
                                                         .bOpen = false},
                                           SThresholdRow{.pszName = "close after 0, right after the grant",
                                                         .tweak = [](auto& o) { o.closeAfter = 0; },
                                                         .strActions = GRANT_5 + " close",
                                                         .strBytes = "0",
                                                         .bOpen = false},
                                           SThresholdRow{.pszName = "reset inside a slice",
                                                         .tweak = [](auto& o) { o.resetAfter = 1000; },
                                                         .strActions = GRANT_5 + " reset",
                                                         .strBytes = "1024",
                                                         .bOpen = false},
                                           SThresholdRow{.pszName = "stop reading",
                                                         .tweak = [](auto& o) { o.stopReadingAfter = 1; },
                                                         .strActions = GRANT_5 + " stop-reading",
                                                         .strBytes = "1024",
                                                         .bOpen = true}),
                         [](const auto& info) { return CamelCase(info.param.pszName); });

struct SGarbageRow
{
    const char* pszName;
    Tweak tweak;
    Bytes bytes;
    std::string strWhy;
};

void PrintTo(const SGarbageRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CGarbageTest : public ::testing::TestWithParam<SGarbageRow>
{
};

TEST_P(CGarbageTest, GarbageGetsOneErrorLineAndTheConnectionClosed)
{
    const SGarbageRow& c = GetParam();
    CPeerSession session(Options(c.tweak), PEER, MCU);
    session.Feed(c.bytes);
    const auto errors = Lines(session.TakeLog(), true);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "error peer=" + PEER + ": " + c.strWhy + "; closing mcu=" + MCU);
    EXPECT_TRUE(Script(session.TakeActions()).ends_with("close"));
    EXPECT_FALSE(session.IsOpen());
    // Whatever follows is ignored, never parsed or answered.
    session.Feed(StartMsg("x.hvp") + Transfer(Pattern(10)));
    EXPECT_TRUE(session.TakeActions().empty());
    EXPECT_TRUE(session.TakeLog().empty());
    EXPECT_TRUE(session.Finish().starts_with("done peer=" + PEER + " "));
}

INSTANTIATE_TEST_SUITE_P(
    PeerSession, CGarbageTest,
    ::testing::Values(SGarbageRow{.pszName = "bad version",
                                  .tweak = {},
                                  .bytes = FromHex("050000090205000000"),
                                  .strWhy = "bad TPKT header: expected version 3 and reserved 0, got 05 00"},
                      SGarbageRow{.pszName = "bad reserved byte",
                                  .tweak = {},
                                  .bytes = StartMsg("x.hvp") + FromHex("03010006030500"),
                                  .strWhy = "bad TPKT header: expected version 3 and reserved 0, got 03 01"},
                      SGarbageRow{.pszName = "length below 4",
                                  .tweak = {},
                                  .bytes = FromHex("03000002"),
                                  .strWhy = "bad TPKT length 2: expected at least 4"},
                      // Judged on the header alone: nothing more is waited for.
                      SGarbageRow{.pszName = "length above the largest message",
                                  .tweak = {},
                                  .bytes = StartMsg("x.hvp") + FromHex("03000407"),
                                  .strWhy = "bad TPKT length 1031: expected at most 1030"},
                      SGarbageRow{.pszName = "empty packet",
                                  .tweak = {},
                                  .bytes = FromHex("03000004"),
                                  .strWhy = "expected MSG_START, got an empty packet of 4 bytes"},
                      SGarbageRow{.pszName = "unknown type",
                                  .tweak = {},
                                  .bytes = StartMsg("x.hvp") + FromHex("0300000509"),
                                  .strWhy = "expected MSG_DATA or MSG_END, got unknown message type 9"},
                      SGarbageRow{.pszName = "data first",
                                  .tweak = {},
                                  .bytes = DataMsg(5, {1}),
                                  .strWhy = "expected MSG_START, got MSG_DATA"},
                      SGarbageRow{.pszName = "second start",
                                  .tweak = {},
                                  .bytes = StartMsg("x.hvp") + StartMsg("x.hvp"),
                                  .strWhy = "expected MSG_DATA or MSG_END, got a second MSG_START"},
                      SGarbageRow{.pszName = "data before any grant",
                                  .tweak = [](auto& o) { o.bNoGrant = true; },
                                  .bytes = StartMsg("x.hvp") + DataMsg(5, {1}),
                                  .strWhy = "expected nothing before a grant, got MSG_DATA"},
                      SGarbageRow{
                          .pszName = "a grant from the client",
                          .tweak = {},
                          .bytes = StartMsg("x.hvp") + FromHex(GRANT_5),
                          .strWhy = "expected MSG_DATA or MSG_END, got MSG_GRANT, which only the MCU sends"},
                      SGarbageRow{.pszName = "short start",
                                  .tweak = {},
                                  .bytes = FromHex("0300000a010000000000"),
                                  .strWhy = "expected MSG_START of 133 bytes, got 10"},
                      SGarbageRow{.pszName = "data without a channel",
                                  .tweak = {},
                                  .bytes = StartMsg("x.hvp") + FromHex("0300000505"),
                                  .strWhy = "expected MSG_DATA of 6 to 1030 bytes, got 5"},
                      SGarbageRow{.pszName = "long end",
                                  .tweak = {},
                                  .bytes = StartMsg("x.hvp") + FromHex("03000007030500"),
                                  .strWhy = "expected MSG_END of 6 bytes, got 7"},
                      SGarbageRow{.pszName = "data after the end",
                                  .tweak = {},
                                  .bytes = StartMsg("x.hvp") + EndMsg(5) + DataMsg(5, {1}),
                                  .strWhy = "expected MSG_REBOOT or the connection's close, got MSG_DATA"},
                      SGarbageRow{.pszName = "long reboot",
                                  .tweak = {},
                                  .bytes = StartMsg("x.hvp") + FromHex("030000060600"),
                                  .strWhy = "expected MSG_REBOOT of 5 bytes, got 6"}),
    [](const auto& info) { return CamelCase(info.param.pszName); });

TEST(PeerSession, SameOutcomeHoweverTheStreamIsSplit)
{
    const Bytes stream = StartMsg("split.hvp") + DataMsg(5, {}) + Transfer(Pattern(1500)) + RebootMsg();
    auto run = [&](const std::vector<std::size_t>& cuts) {
        CPeerSession session(SPeerOptions{}, PEER, MCU);
        std::size_t nFrom = 0;
        for (std::size_t nCut : cuts) {
            session.Feed(std::span(stream).subspan(nFrom, nCut - nFrom));
            nFrom = nCut;
        }
        session.Feed(std::span(stream).subspan(nFrom));
        return Script(session.TakeActions()) + " | " + session.Finish();
    };
    const std::string strWhole = run({});
    EXPECT_EQ(strWhole.substr(0, strWhole.find(" | ")), GRANT_5 + " " + RESULT_5_OK);
    for (std::size_t nCut = 1; nCut < stream.size(); ++nCut)
        ASSERT_EQ(run({nCut}), strWhole) << "split at " << nCut;
    std::vector<std::size_t> everyByte(stream.size() - 1);
    for (std::size_t i = 0; i < everyByte.size(); ++i)
        everyByte[i] = i + 1;
    EXPECT_EQ(run(everyByte), strWhole);
}

struct SDoneRow
{
    const char* pszName;
    Tweak tweak;
    Bytes bytes;
    std::string strDone;
};

void PrintTo(const SDoneRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CDoneLineTest : public ::testing::TestWithParam<SDoneRow>
{
};

TEST_P(CDoneLineTest, DoneLineSaysWhatArrived)
{
    const SDoneRow& c = GetParam();
    CPeerSession session(Options(c.tweak), PEER, MCU);
    session.Feed(c.bytes);
    // A status counts once the connection has written the result.
    for (const auto& action : session.TakeActions())
        if (action.resultStatus)
            session.MarkResultSent(*action.resultStatus);
    EXPECT_EQ(session.Finish(), "done peer=" + PEER + " " + c.strDone + " mcu=" + MCU);
}

INSTANTIATE_TEST_SUITE_P(
    PeerSession, CDoneLineTest,
    ::testing::Values(
        SDoneRow{.pszName = "whole transfer and reboot",
                 .tweak = {},
                 .bytes = StartMsg("rescue image.hvp") + DataMsg(5, Bytes{'a', 'b', 'c'}) + EndMsg(5) +
                          RebootMsg(),
                 .strDone = "name=rescue\\x20image.hvp bytes=3 "
                            "sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad "
                            "status=0 reboot=yes end=yes data=1"},
        SDoneRow{.pszName = "discarded payload",
                 .tweak = [](auto& o) { o.bDiscard = true; },
                 .bytes = StartMsg("a=b") + DataMsg(5, Bytes{'a', 'b', 'c'}) + EndMsg(5),
                 .strDone = "name=a\\x3db bytes=3 sha256=- status=0 reboot=no end=yes data=1"},
        SDoneRow{
            .pszName = "no result sent",
            .tweak = [](auto& o) { o.bHalfClose = true; },
            .bytes = StartMsg("x") + DataMsg(5, {}) + EndMsg(5),
            .strDone = "name=x bytes=0 "
                       "sha256=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 status=- "
                       "reboot=no end=yes data=1"}),
    [](const auto& info) { return CamelCase(info.param.pszName); });

TEST(PeerSession, NamesInLogLinesNeverHoldSpacesOrQuotes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain-name_1.hvp", "plain-name_1.hvp"},
        {"a b\tc", "a\\x20b\\x09c"},
        {"k=\"v\"\\", "k\\x3d\\x22v\\x22\\x5c"},
        {"\xC3\xA9\x7F", "\\xc3\\xa9\\x7f"},
        {"", ""},
    };
    for (const auto& [strName, strShown] : cases)
        EXPECT_EQ(EscapeForLog(strName), strShown);
}

TEST(PeerSession, TraceShowsEveryMessageWithItsBytes)
{
    CPeerSession session(Options([](auto& o) { o.bTrace = true; }), PEER, MCU);
    session.Feed(StartMsg("t") + Transfer(Pattern(1030)) + RebootMsg());
    auto lines = Lines(session.TakeLog(), false);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].starts_with("recv peer=" + PEER + " type=MSG_START len=133 hex=0300008501740000"));
    lines.erase(lines.begin());
    const std::vector<std::string> expected = {
        "recv peer=" + PEER + " type=MSG_DATA len=1030 channel=5 payload=1024 hex=030004060505 mcu=" + MCU,
        "recv peer=" + PEER + " type=MSG_DATA len=12 channel=5 payload=6 hex=0300000c0505 mcu=" + MCU,
        "recv peer=" + PEER + " type=MSG_END len=6 channel=5 hex=030000060305 mcu=" + MCU,
        "recv peer=" + PEER + " type=MSG_REBOOT len=5 hex=0300000506 mcu=" + MCU,
    };
    EXPECT_EQ(lines, expected);
}

TEST(PeerSession, DataOnAnotherChannelIsNotedOnceAndStillCounted)
{
    CPeerSession session(SPeerOptions{}, PEER, MCU);
    session.Feed(StartMsg("x") + Transfer(Pattern(2048), 7));
    const auto errors = Lines(session.TakeLog(), true);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "warning peer=" + PEER + ": MSG_DATA on channel 7, expected the granted channel 5 mcu=" + MCU);
    EXPECT_TRUE(session.IsOpen());
    EXPECT_EQ(LineField(session.Finish(), "bytes"), "2048");
}
