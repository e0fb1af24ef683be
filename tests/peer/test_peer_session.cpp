// The simulated MCU's protocol logic, driven byte by byte without a socket.

#include <gtest/gtest.h>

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

std::vector<std::string> Lines(const std::vector<SPeerLogLine>& log, bool bError)
{
    std::vector<std::string> lines;
    for (const auto& line : log)
        if (line.bError == bError)
            lines.push_back(line.strText);
    return lines;
}
} // namespace

TEST(PeerSession, AnswersAsItsOptionsSay)
{
    struct SCase
    {
        const char* pszName;
        Tweak tweak;
        std::string strAfterStart;
        std::optional<std::string> afterEnd; // none when no usable grant went out
    };
    const SCase cases[] = {
        {"defaults", {}, GRANT_5, RESULT_5_OK},
        {"grant of 255 first", [](auto& o) { o.bGrant255First = true; }, "0300000902ff000000 " + GRANT_5,
         RESULT_5_OK},
        {"no grant", [](auto& o) { o.bNoGrant = true; }, "", std::nullopt},
        {"short grant", [](auto& o) { o.bShortGrant = true; }, "0300000802050000", std::nullopt},
        {"grant value whose low byte is 255", [](auto& o) { o.nGrantValue = 0x1FF; }, "0300000902ff010000",
         "0300000704ff00"},
        {"second grant", [](auto& o) { o.secondGrant = 7; }, GRANT_5 + " 030000090207000000", RESULT_5_OK},
        {"result before the grant", [](auto& o) { o.bResultBeforeGrant = true; }, RESULT_5_OK + " " + GRANT_5,
         RESULT_5_OK},
        {"bad header", [](auto& o) { o.bBadHeader = true; }, "040000090205000000 " + GRANT_5, RESULT_5_OK},
        {"length below 4", [](auto& o) { o.badLength = 2; }, "03000002 " + GRANT_5, RESULT_5_OK},
        {"length with filler", [](auto& o) { o.badLength = 7; }, "03000007000000 " + GRANT_5, RESULT_5_OK},
        {"raw bytes",
         [](auto& o) {
             o.beforeGrant = {0xDE, 0xAD};
         },
         "dead " + GRANT_5, RESULT_5_OK},
        {"status 2", [](auto& o) { o.nStatus = RESULT_INVALID_FILE; }, GRANT_5, "03000007040502"},
        {"result for another channel", [](auto& o) { o.resultChannel = 9; }, GRANT_5, "03000007040900"},
        {"short result", [](auto& o) { o.bShortResult = true; }, GRANT_5, "030000060405"},
        {"verdict delay", [](auto& o) { o.nVerdictDelayMs = 250; }, GRANT_5, "pause:250 " + RESULT_5_OK},
        {"half close", [](auto& o) { o.bHalfClose = true; }, GRANT_5, "shutdown"},
        {"refused, not ready yet", [](auto& o) { o.bRefuse = true; }, "reset", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const SPeerOptions options = Options(c.tweak);
        CPeerSession session(options, PEER, MCU);
        session.Feed(StartMsg("x.hvp"));
        EXPECT_EQ(Script(session.TakeActions()), c.strAfterStart);
        if (!c.afterEnd)
            continue;
        session.Feed(Transfer(Pattern(100), options.GetChannel()));
        EXPECT_EQ(Script(session.TakeActions()), *c.afterEnd);
        EXPECT_TRUE(Lines(session.TakeLog(), true).empty());
    }
}

TEST(PeerSession, BadLengthFillsUpToTheLengthItAnnounces)
{
    CPeerSession session(Options([](auto& o) { o.badLength = 9000; }), PEER, MCU);
    session.Feed(StartMsg("x.hvp"));
    const auto actions = session.TakeActions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].bytes, FromHex("03002328") + Bytes(8996, 0));
}

TEST(PeerSession, PayloadThresholdsEndOrStallTheConnection)
{
    struct SCase
    {
        const char* pszName;
        Tweak tweak;
        std::string strActions;
        std::string strBytes;
        bool bOpen;
    };
    const SCase cases[] = {
        {"close after 2048", [](auto& o) { o.closeAfter = 2048; }, GRANT_5 + " close", "2048", false},
        {"close after 0, right after the grant", [](auto& o) { o.closeAfter = 0; }, GRANT_5 + " close", "0",
         false},
        {"reset inside a slice", [](auto& o) { o.resetAfter = 1000; }, GRANT_5 + " reset", "1024", false},
        {"stop reading", [](auto& o) { o.stopReadingAfter = 1; }, GRANT_5 + " stop-reading", "1024", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPeerSession session(Options(c.tweak), PEER, MCU);
        session.Feed(StartMsg("x.hvp") + Transfer(Pattern(3 * 1024)));
        EXPECT_EQ(Script(session.TakeActions()), c.strActions);
        EXPECT_EQ(session.IsOpen(), c.bOpen);
        EXPECT_FALSE(session.IsReading());
        const std::string strDone = session.Finish();
        EXPECT_EQ(LineField(strDone, "bytes"), c.strBytes);
        EXPECT_EQ(LineField(strDone, "end"), "no");
    }
}

TEST(PeerSession, GarbageGetsOneErrorLineAndTheConnectionClosed)
{
    struct SCase
    {
        const char* pszName;
        Tweak tweak;
        Bytes bytes;
        std::string strWhy;
    };
    const Bytes start = StartMsg("x.hvp");
    const SCase cases[] = {
        {"bad version",
         {},
         FromHex("050000090205000000"),
         "bad TPKT header: expected version 3 and reserved 0, got 05 00"},
        {"bad reserved byte",
         {},
         start + FromHex("03010006030500"),
         "bad TPKT header: expected version 3 and reserved 0, got 03 01"},
        {"length below 4", {}, FromHex("03000002"), "bad TPKT length 2: expected at least 4"},
        // Judged on the header alone: nothing more is waited for.
        {"length above the largest message",
         {},
         start + FromHex("03000407"),
         "bad TPKT length 1031: expected at most 1030"},
        {"empty packet", {}, FromHex("03000004"), "expected MSG_START, got an empty packet of 4 bytes"},
        {"unknown type",
         {},
         start + FromHex("0300000509"),
         "expected MSG_DATA or MSG_END, got unknown message type 9"},
        {"data first", {}, DataMsg(5, {1}), "expected MSG_START, got MSG_DATA"},
        {"second start", {}, start + start, "expected MSG_DATA or MSG_END, got a second MSG_START"},
        {"data before any grant", [](auto& o) { o.bNoGrant = true; }, start + DataMsg(5, {1}),
         "expected nothing before a grant, got MSG_DATA"},
        {"a grant from the client",
         {},
         start + FromHex(GRANT_5),
         "expected MSG_DATA or MSG_END, got MSG_GRANT, which only the MCU sends"},
        {"short start", {}, FromHex("0300000a010000000000"), "expected MSG_START of 133 bytes, got 10"},
        {"data without a channel",
         {},
         start + FromHex("0300000505"),
         "expected MSG_DATA of 6 to 1030 bytes, got 5"},
        {"long end", {}, start + FromHex("03000007030500"), "expected MSG_END of 6 bytes, got 7"},
        {"data after the end",
         {},
         start + EndMsg(5) + DataMsg(5, {1}),
         "expected MSG_REBOOT or the connection's close, got MSG_DATA"},
        {"long reboot", {}, start + FromHex("030000060600"), "expected MSG_REBOOT of 5 bytes, got 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPeerSession session(Options(c.tweak), PEER, MCU);
        session.Feed(c.bytes);
        const auto errors = Lines(session.TakeLog(), true);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "error peer=" + PEER + ": " + c.strWhy + "; closing mcu=" + MCU);
        EXPECT_TRUE(Script(session.TakeActions()).ends_with("close"));
        EXPECT_FALSE(session.IsOpen());
        // Whatever follows is ignored, never parsed or answered.
        session.Feed(start + Transfer(Pattern(10)));
        EXPECT_TRUE(session.TakeActions().empty());
        EXPECT_TRUE(session.TakeLog().empty());
        EXPECT_TRUE(session.Finish().starts_with("done peer=" + PEER + " "));
    }
}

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

TEST(PeerSession, DoneLineSaysWhatArrived)
{
    const Bytes abc = {'a', 'b', 'c'};
    struct SCase
    {
        const char* pszName;
        Tweak tweak;
        Bytes bytes;
        std::string strDone;
    };
    const SCase cases[] = {
        {"whole transfer and reboot",
         {},
         StartMsg("rescue image.hvp") + DataMsg(5, abc) + EndMsg(5) + RebootMsg(),
         "name=rescue\\x20image.hvp bytes=3 "
         "sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad "
         "status=0 reboot=yes end=yes data=1"},
        {"discarded payload", [](auto& o) { o.bDiscard = true; },
         StartMsg("a=b") + DataMsg(5, abc) + EndMsg(5),
         "name=a\\x3db bytes=3 sha256=- status=0 reboot=no end=yes data=1"},
        {"no result sent", [](auto& o) { o.bHalfClose = true; }, StartMsg("x") + DataMsg(5, {}) + EndMsg(5),
         "name=x bytes=0 sha256=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 status=- "
         "reboot=no end=yes data=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPeerSession session(Options(c.tweak), PEER, MCU);
        session.Feed(c.bytes);
        // A status counts once the connection has written the result.
        for (const auto& action : session.TakeActions())
            if (action.resultStatus)
                session.MarkResultSent(*action.resultStatus);
        EXPECT_EQ(session.Finish(), "done peer=" + PEER + " " + c.strDone + " mcu=" + MCU);
    }
}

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
