#include "kit/PeerWatch.h"

#include <QTimer>

#include "kit/AsyncSocket.h"
#include "kit/AsyncSocketNative.h"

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

// The watch's side of the kit's socket: arming it with the system's
// keepalive and silence limits, its tick on the owner's thread, and the
// give-up, which ends the connection as the system ends one it gives up.

using namespace kit_native;

namespace {
// Keepalive's share of the watch's bound: the first probe after a third of it
// without a word from the peer, the probes spread over the rest, so that the
// system's own give-up comes with the bound.
constexpr unsigned KEEPALIVE_IDLE_PART = 3;
constexpr int KEEPALIVE_PROBES = 6;
} // namespace

CPeerWatch::CPeerWatch(std::chrono::milliseconds tBound, bool bKeepAliveOn, bool bLimitsOn)
    : m_rule(tBound, bKeepAliveOn), m_bKeepAliveOn(bKeepAliveOn), m_bLimitsOn(bLimitsOn)
{
}

CPeerWatch::~CPeerWatch() = default;

void CAsyncSocket::WatchPeer(std::chrono::milliseconds tBound)
{
    m_tPeerWatchBound = std::max(tBound, std::chrono::milliseconds(0));
    if (!IsOpen())
        return;
    ArmPeerWatch();
    if (m_pPeerWatch && m_bConnecting)
        m_pPeerWatch->m_rule.ConnectStarted(std::chrono::steady_clock::now());
    StartPeerWatch();
}

bool CAsyncSocket::IsPeerVanishedError(int nCode)
{
    return nCode != 0 && (nCode == SOCKET_CODES.nTimedOut || nCode == SOCKET_CODES.nKeepAliveGaveUp);
}

void CAsyncSocket::ArmPeerWatch()
{
    ReleasePeerWatch();
    if (m_tPeerWatchBound.count() <= 0 || !IsOpen())
        return;
    const auto nBoundMs = static_cast<unsigned>(std::min<long long>(m_tPeerWatchBound.count(), 0x7FFFFFFF));
    const unsigned nIdleMs = nBoundMs / KEEPALIVE_IDLE_PART;
    const int nProbes = KEEPALIVE_FIXED_PROBES ? KEEPALIVE_FIXED_PROBES : KEEPALIVE_PROBES;
    const unsigned nIntervalMs = (nBoundMs - nIdleMs) / static_cast<unsigned>(nProbes);
    const bool bKeepAliveOn = SocketSetKeepAlive(m_hSocket, nIdleMs, nIntervalMs, nProbes) == 0;
    // Best effort: where the system refuses, the watch's own rule still holds.
    const bool bLimitsOn = SocketSetSilenceLimits(m_hSocket, nBoundMs, nIdleMs) == 0;
    m_pPeerWatch = std::make_unique<CPeerWatch>(m_tPeerWatchBound, bKeepAliveOn, bLimitsOn);
}

CAsyncSocket::SPeerWatchReport CAsyncSocket::GetPeerWatchReport() const
{
    SPeerWatchReport report;
    if (!m_pPeerWatch || !IsOpen())
        return report;
    report.bArmed = true;
    report.bKeepAlive = m_pPeerWatch->m_bKeepAliveOn;
    report.bLimits = m_pPeerWatch->m_bLimitsOn;
    SPeerHearing hearing;
    report.bHearing =
        SocketReadHearing(m_hSocket, hearing) == 0 && (hearing.bSilenceKnown || hearing.bHeardCountKnown);
    return report;
}

void CAsyncSocket::StartPeerWatch()
{
    if (!m_pPeerWatch)
        return;
    if (!m_pPeerWatch->m_pTimer) {
        m_pPeerWatch->m_pTimer = std::make_unique<QTimer>();
        QObject::connect(m_pPeerWatch->m_pTimer.get(), &QTimer::timeout, [this] { OnPeerWatchTick(); });
    }
    m_pPeerWatch->m_pTimer->start(m_pPeerWatch->m_rule.GetTick());
}

void CAsyncSocket::StopPeerWatch()
{
    if (m_pPeerWatch && m_pPeerWatch->m_pTimer)
        m_pPeerWatch->m_pTimer->stop();
}

void CAsyncSocket::ReleasePeerWatch()
{
    if (!m_pPeerWatch)
        return;
    StopPeerWatch();
    // Its own timeout may be what runs now: Qt deletes it once that returns.
    if (m_bInPeerTick && m_pPeerWatch->m_pTimer)
        m_pPeerWatch->m_pTimer.release()->deleteLater();
    m_pPeerWatch.reset();
}

void CAsyncSocket::OnPeerWatchTick()
{
    if (!m_pPeerWatch || !IsOpen() || m_bReadEnded || m_bListening) {
        StopPeerWatch();
        return;
    }
    // A handler of this socket is running (a message box is open): a verdict
    // waits for a tick after it has returned.
    if (m_bInHandler)
        return;
    const auto tNow = std::chrono::steady_clock::now();
    bool bVanished = false;
    if (m_bConnecting) {
        bVanished = m_pPeerWatch->m_rule.HasConnectExpired(tNow);
    } else {
        SPeerHearing hearing;
        if (SocketReadHearing(m_hSocket, hearing) == 0)
            bVanished = m_pPeerWatch->m_rule.Judge(tNow, hearing);
    }
    if (bVanished)
        GiveUpPeer();
}

void CAsyncSocket::GiveUpPeer()
{
    StopPeerWatch();
    // Ended as the system ends a connection it gives up: sends fail and a
    // sender waiting for room wakes at once; the handle stays until Close.
    SocketShutDown(m_hSocket, EShutDown::Both);
    const int nError = SOCKET_CODES.nTimedOut;
    bool bDestroyed = false;
    EnterHandler(bDestroyed);
    m_bInPeerTick = true;
    if (m_bConnecting) {
        m_bConnecting = false;
        EnableWrite(false);
        if (m_lEvent & FD_CONNECT)
            OnConnect(nError);
    } else {
        m_bReadEnded = true;
        EnableRead(false);
        if (m_lEvent & FD_CLOSE)
            OnClose(nError);
    }
    if (bDestroyed)
        return;
    m_bInPeerTick = false;
    LeaveHandler();
}
