#pragma once
// The peer watch's rule, without I/O: when a TCP peer counts as vanished.
//
// A peer has vanished once nothing at all has come back from it -- no
// acknowledgement, no answer to a window or keepalive probe -- for the bound
// while it had something to answer. A peer that answers but takes no data (its
// window shut while it erases its flash) always has an answer on its way
// within a probe's round trip, so it is never given up, however long it
// takes. A connect counts too: nothing comes back before it completes.
// CAsyncSocket::WatchPeer feeds the rule what the system tells at each tick
// (kit/AsyncSocketNative.h) and sets the system's keepalive and limits to the
// same bound; docs/connection-watch.md has each system's side of it.

#include <chrono>
#include <cstdint>
#include <memory>

#include "kit/AsyncSocketNative.h"

class CPeerWatchRule
{
public:
    using Clock = std::chrono::steady_clock;

    CPeerWatchRule(std::chrono::milliseconds tBound, bool bKeepAliveOn);

    std::chrono::milliseconds GetBound() const { return m_tBound; }
    // How often the system is asked, and how long the rule must hold before
    // it is a verdict: an answer may be on its way when a probe has just gone.
    std::chrono::milliseconds GetTick() const;
    std::chrono::milliseconds GetGrace() const;

    // A connect has begun: nothing can have come back before it completes.
    void ConnectStarted(Clock::time_point tNow) { m_tConnectStarted = tNow; }
    bool HasConnectExpired(Clock::time_point tNow) const { return tNow - m_tConnectStarted >= m_tBound; }

    // One reading of a connected socket; true once the peer counts as vanished.
    bool Judge(Clock::time_point tNow, const kit_native::SPeerHearing& hearing);

private:
    std::chrono::milliseconds m_tBound;
    bool m_bKeepAliveOn;
    Clock::time_point m_tConnectStarted;
    // Where the system gives counters instead of a time: their last value and
    // when they last moved (or when the peer was last not asked anything).
    bool m_bCountSeen = false;
    std::uint64_t m_nLastCount = 0;
    Clock::time_point m_tLastHeard;
    // Since when the rule has held without a break.
    bool m_bHeld = false;
    Clock::time_point m_tHeldSince;
};

class QTimer;

// The watch on one socket: its rule, and its tick on the owner's thread.
class CPeerWatch
{
public:
    CPeerWatch(std::chrono::milliseconds tBound, bool bKeepAliveOn, bool bLimitsOn);
    ~CPeerWatch();
    CPeerWatchRule m_rule;
    bool m_bKeepAliveOn;
    bool m_bLimitsOn;
    std::unique_ptr<QTimer> m_pTimer;
};
