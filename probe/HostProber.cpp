#include "probe/HostProber.h"

#include <algorithm>
#include <string>

#include "kit/AsyncSocket.h"
#include "kit/IPv4Text.h"

// One probe: a socket that tells the prober how its connect ended, and the
// timer that gives up on a silent host.
class CHostProber::CProbe : public CAsyncSocket
{
public:
    CProbe(CHostProber& owner, std::uint32_t nAddress) : m_owner(owner), m_nAddress(nAddress)
    {
        m_timer.setSingleShot(true);
        // A coarse timer may fire a little early; a silent host is given its
        // whole timeout (and OnTimer checks it).
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { OnTimer(); });
    }

    // 0 while the connect is under way; otherwise why it could not start.
    int Begin()
    {
        if (!Create(0, SOCK_STREAM_TYPE, FD_CONNECT))
            return GetLastError();
        m_tStarted = std::chrono::steady_clock::now();
        m_tDeadline = m_tStarted + m_owner.m_settings.timeout;
        // Completion, immediate or not, comes through OnConnect.
        if (!Connect(KitIPv4Text(m_nAddress).c_str(), m_owner.m_settings.nPort) &&
            GetLastError() != WSAEWOULDBLOCK)
            return GetLastError();
        m_timer.start(m_owner.m_settings.timeout);
        return 0;
    }

    void Finish()
    {
        m_timer.stop();
        // A graceful close: the listener reads the end of the stream before
        // any byte, as from a client that changed its mind.
        Close();
    }

    void OnConnect(int nErrorCode) override
    {
        m_owner.EndProbe(*this, nErrorCode == 0 ? EProbeEnd::Answered : EProbeEnd::Failed, nErrorCode);
    }

    std::uint32_t GetAddress() const { return m_nAddress; }
    std::chrono::steady_clock::time_point GetStarted() const { return m_tStarted; }

private:
    void OnTimer()
    {
        const auto tLeft = m_tDeadline - std::chrono::steady_clock::now();
        if (tLeft > std::chrono::steady_clock::duration::zero()) {
            m_timer.start(std::chrono::ceil<std::chrono::milliseconds>(tLeft));
            return;
        }
        // On a busy event loop the host's acceptance may still wait in the
        // queue behind this timer: a connection that is there has answered.
        std::string strPeer;
        UINT nPeerPort = 0;
        if (GetPeerName(strPeer, nPeerPort)) {
            m_owner.EndProbe(*this, EProbeEnd::Answered, 0);
            return;
        }
        m_owner.EndProbe(*this, EProbeEnd::TimedOut, 0);
    }

    CHostProber& m_owner;
    std::uint32_t m_nAddress;
    std::chrono::steady_clock::time_point m_tStarted;
    std::chrono::steady_clock::time_point m_tDeadline;
    QTimer m_timer;
};

CHostProber::CHostProber(const SProbeSettings& settings, FResult onResult, FFinished onFinished)
    : m_settings(settings), m_onResult(std::move(onResult)), m_onFinished(std::move(onFinished))
{
    m_settings.nAtOnce = std::max<std::size_t>(m_settings.nAtOnce, 1);
    m_pump.setSingleShot(true);
    m_pump.setInterval(0);
    QObject::connect(&m_pump, &QTimer::timeout, &m_pump, [this] { Pump(); });
}

CHostProber::~CHostProber()
{
    m_pump.stop();
    for (auto& pProbe : m_inFlight)
        pProbe->Finish();
}

void CHostProber::Start(std::vector<std::uint32_t> addresses)
{
    if (m_bStarted)
        return;
    m_bStarted = true;
    m_bRunning = true;
    m_addresses = std::move(addresses);
    SchedulePump();
}

void CHostProber::Stop()
{
    if (!m_bRunning || m_bStopped)
        return;
    m_bStopped = true;
    for (auto& pProbe : m_inFlight) {
        pProbe->Finish();
        m_ended.push_back(std::move(pProbe));
    }
    m_inFlight.clear();
    SchedulePump();
}

void CHostProber::SchedulePump()
{
    if (!m_pump.isActive())
        m_pump.start();
}

void CHostProber::Pump()
{
    m_ended.clear();
    while (!m_bStopped && m_inFlight.size() < m_settings.nAtOnce && m_nNext < m_addresses.size())
        StartProbe(m_addresses[m_nNext++]);
    if (!m_bRunning || !m_inFlight.empty() || (!m_bStopped && m_nNext < m_addresses.size()))
        return;
    m_bRunning = false;
    if (m_onFinished)
        m_onFinished();
}

void CHostProber::StartProbe(std::uint32_t nAddress)
{
    auto pProbe = std::make_unique<CProbe>(*this, nAddress);
    if (const int nError = pProbe->Begin()) {
        // Refused before any packet left (no route, no descriptor left): a
        // failed probe like any other.
        pProbe->Finish();
        const auto tNow = std::chrono::steady_clock::now();
        Report({nAddress, EProbeEnd::Failed, nError, tNow, tNow});
        return;
    }
    m_inFlight.push_back(std::move(pProbe));
    m_nMostAtOnce = std::max(m_nMostAtOnce, m_inFlight.size());
}

void CHostProber::EndProbe(CProbe& probe, EProbeEnd eEnd, int nError)
{
    const auto tEnded = std::chrono::steady_clock::now();
    const auto it = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                 [&](const auto& pProbe) { return pProbe.get() == &probe; });
    if (it == m_inFlight.end())
        return; // already ended (a timer and a connect at the same turn)
    probe.Finish();
    // Kept until the next pump: this may run inside the probe's own handler.
    m_ended.push_back(std::move(*it));
    m_inFlight.erase(it);
    SchedulePump();
    Report({probe.GetAddress(), eEnd, nError, probe.GetStarted(), tEnded});
}

void CHostProber::Report(const SProbeResult& result)
{
    ++m_nEnded;
    if (m_onResult)
        m_onResult(result);
}
