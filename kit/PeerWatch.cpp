#include "kit/PeerWatch.h"

#include <algorithm>

using namespace std::chrono_literals;

CPeerWatchRule::CPeerWatchRule(std::chrono::milliseconds tBound, bool bKeepAliveOn)
    : m_tBound(tBound), m_bKeepAliveOn(bKeepAliveOn)
{
}

std::chrono::milliseconds CPeerWatchRule::GetTick() const
{
    // Once a second for the shipped 90 s: a thousand transfers cost a thousand
    // small system calls a second.
    return std::clamp(m_tBound / 90, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
}

std::chrono::milliseconds CPeerWatchRule::GetGrace() const
{
    // 3 s for the shipped bound: longer than any round trip an MCU's network has.
    return std::max(m_tBound / 30, 2 * GetTick());
}

bool CPeerWatchRule::Judge(Clock::time_point tNow, const kit_native::SPeerHearing& hearing)
{
    // Keepalive asks an idle peer something every third of the bound; without
    // it an idle peer has nothing to answer, and its silence means nothing.
    const bool bAsked =
        hearing.bDataUnacknowledged || hearing.bProbeUnanswered || (hearing.bIdle && m_bKeepAliveOn);
    std::chrono::milliseconds tSilent{0};
    if (hearing.bSilenceKnown) {
        tSilent = std::chrono::milliseconds(hearing.nSilentMs);
    } else if (hearing.bHeardCountKnown) {
        // Silence counts only while the peer is asked something.
        if (!m_bCountSeen || hearing.nHeardCount != m_nLastCount || !bAsked) {
            m_bCountSeen = true;
            m_nLastCount = hearing.nHeardCount;
            m_tLastHeard = tNow;
        }
        tSilent = std::chrono::duration_cast<std::chrono::milliseconds>(tNow - m_tLastHeard);
    } else {
        // The system tells nothing: its own keepalive and limits rule alone.
        m_bHeld = false;
        return false;
    }
    if (!bAsked || tSilent < m_tBound) {
        m_bHeld = false;
        return false;
    }
    if (!m_bHeld) {
        m_bHeld = true;
        m_tHeldSince = tNow;
    }
    return tNow - m_tHeldSince >= GetGrace();
}
