// The peer watch's rule on its own: readings of what the system tells, at
// given moments, and the moment the peer counts as vanished. The shipped
// bound (90 s) gives a tick of 1 s and a grace of 3 s.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/PeerWatch.h"

namespace {
using namespace std::chrono_literals;
using kit_native::SPeerHearing;

constexpr std::chrono::milliseconds BOUND = 90s;

// What Linux tells: the time since the peer last answered, and what it was asked.
SPeerHearing Linux(std::chrono::milliseconds tSilent, bool bUnacked, bool bProbe, bool bIdle)
{
    SPeerHearing hearing;
    hearing.bSilenceKnown = true;
    hearing.nSilentMs = static_cast<std::uint32_t>(tSilent.count());
    hearing.bDataUnacknowledged = bUnacked;
    hearing.bProbeUnanswered = bProbe;
    hearing.bIdle = bIdle;
    return hearing;
}
SPeerHearing Idle(std::chrono::milliseconds tSilent)
{
    return Linux(tSilent, false, false, true);
}
SPeerHearing Unacked(std::chrono::milliseconds tSilent)
{
    return Linux(tSilent, true, false, false);
}
// A shut window: something queued, nothing in flight; a probe out or not.
SPeerHearing ShutWindow(std::chrono::milliseconds tSilent, bool bProbeOut)
{
    return Linux(tSilent, false, bProbeOut, false);
}
// What Windows tells: counters of what came back, and data in flight with the
// window open.
SPeerHearing Counters(std::uint64_t nHeard, bool bUnackedWindowOpen)
{
    SPeerHearing hearing;
    hearing.bHeardCountKnown = true;
    hearing.nHeardCount = nHeard;
    hearing.bDataUnacknowledged = bUnackedWindowOpen;
    return hearing;
}

struct SReading
{
    std::chrono::milliseconds tAt; // since the watch began
    SPeerHearing hearing;
    bool bVanished; // the rule's answer to this reading
};

struct SRuleCase
{
    const char* pszName;
    bool bKeepAliveOn;
    std::vector<SReading> readings;
};

const std::vector<SRuleCase>& RuleCases()
{
    static const std::vector<SRuleCase> s_cases = {
        {"an idle peer silent past the bound, keepalive asking, is given up after the grace",
         true,
         {{0s, Idle(0s), false},
          {89s, Idle(89s), false},
          {90s, Idle(90s), false},
          {92s, Idle(92s), false},
          {93s, Idle(93s), true}}},
        {"an idle peer is never given up when keepalive asks it nothing",
         false,
         {{90s, Idle(90s), false}, {200s, Idle(200s), false}, {600s, Idle(600s), false}}},
        {"a peer answering keepalive stays",
         true,
         {{30s, Idle(30s), false}, {31s, Idle(0s), false}, {61s, Idle(30s), false}, {62s, Idle(0s), false}}},
        {"data unacknowledged past the bound is given up after the grace",
         true,
         {{90s, Unacked(90s), false}, {92900ms, Unacked(92900ms), false}, {93s, Unacked(93s), true}}},
        {"an answer within the grace starts it again",
         true,
         {{91s, Unacked(91s), false},
          {92s, Unacked(0s), false},
          {182s, Unacked(90s), false},
          {184s, Unacked(92s), false},
          {185s, Unacked(93s), true}}},
        // Probes of a shut window back off to two minutes on older kernels: the
        // peer is silent longer than the bound between two answered probes.
        {"a shut window whose probes are answered is never given up",
         true,
         {{100s, ShutWindow(100s, false), false},
          {119s, ShutWindow(119s, false), false},
          {120s, ShutWindow(120s, true), false},
          {120100ms, ShutWindow(0s, false), false},
          {239s, ShutWindow(119s, false), false},
          {240s, ShutWindow(120s, true), false},
          {241s, ShutWindow(0s, false), false}}},
        {"a window probe unanswered past the bound is given up after the grace",
         true,
         {{60s, ShutWindow(60s, true), false},
          {90s, ShutWindow(90s, true), false},
          {93s, ShutWindow(93s, true), true}}},
        {"a probe out past the bound, answered within the grace, keeps the peer",
         true,
         {{120s, ShutWindow(120s, true), false},
          {122s, ShutWindow(122s, true), false},
          {122500ms, ShutWindow(0s, false), false},
          {125s, ShutWindow(2500ms, false), false}}},
        {"counters that move keep the peer, whatever the time",
         true,
         {{0s, Counters(1, true), false},
          {60s, Counters(2, true), false},
          {120s, Counters(3, true), false},
          {180s, Counters(4, true), false}}},
        {"counters standing while data is unacknowledged give the peer up",
         true,
         {{0s, Counters(5, true), false},
          {90s, Counters(5, true), false},
          {92s, Counters(5, true), false},
          {93s, Counters(5, true), true}}},
        {"counters count silence only while the peer is asked something",
         true,
         {{0s, Counters(5, false), false},
          {300s, Counters(5, false), false},
          {301s, Counters(5, true), false},
          {390s, Counters(5, true), false},
          {394s, Counters(5, true), true}}},
        {"a system that tells nothing leaves the ruling to its own limits",
         true,
         {{90s, SPeerHearing{}, false}, {600s, SPeerHearing{}, false}}},
    };
    return s_cases;
}
} // namespace

TEST(PeerWatchRule, ShippedBoundGivesATickOfASecondAndAGraceOfThree)
{
    const CPeerWatchRule rule(BOUND, true);
    EXPECT_EQ(rule.GetTick(), 1s);
    EXPECT_EQ(rule.GetGrace(), 3s);
    // A bound shortened for tests keeps a grace of two ticks at least.
    const CPeerWatchRule shortRule(3s, true);
    EXPECT_EQ(shortRule.GetTick(), 33ms);
    EXPECT_EQ(shortRule.GetGrace(), 100ms);
}

TEST(PeerWatchRule, EachReadingGetsTheVerdictTheRuleGives)
{
    for (const SRuleCase& c : RuleCases()) {
        SCOPED_TRACE(c.pszName);
        CPeerWatchRule rule(BOUND, c.bKeepAliveOn);
        const auto tStart = CPeerWatchRule::Clock::time_point{} + 1h;
        for (const SReading& reading : c.readings) {
            SCOPED_TRACE("at " + std::to_string(reading.tAt.count()) + " ms");
            EXPECT_EQ(rule.Judge(tStart + reading.tAt, reading.hearing), reading.bVanished);
        }
    }
}

TEST(PeerWatchRule, AConnectThatGetsNoAnswerExpiresWithTheBound)
{
    CPeerWatchRule rule(BOUND, true);
    const auto tStart = CPeerWatchRule::Clock::time_point{} + 1h;
    rule.ConnectStarted(tStart);
    EXPECT_FALSE(rule.HasConnectExpired(tStart + 89999ms));
    EXPECT_TRUE(rule.HasConnectExpired(tStart + 90s));
}
