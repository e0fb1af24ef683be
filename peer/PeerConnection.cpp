#include "PeerConnection.h"

#include <algorithm>
#include <chrono>

#include "peer/PeerServer.h"

namespace {
constexpr int DRIP_PAUSE_MS = 2;
// A full send buffer only happens with a client that stopped reading; trying
// again now and then is enough for the few bytes a peer ever sends.
constexpr int SEND_RETRY_MS = 5;
// --read-rate takes its bytes in reads this far apart: fine enough that a
// transfer of a few MiB moves smoothly, coarse enough to cost nothing.
constexpr int READ_PACE_MS = 10;
} // namespace

CPeerConnection::CPeerConnection(const SPeerConfig& config, const CSaveDir* pSaveDir, IPeerHost& host,
                                 std::function<void(CPeerConnection*)> onEnded)
    : m_config(config), m_host(host),
      m_pSink(pSaveDir ? std::make_unique<CPeerDirSink>(*pSaveDir, config.nSaveMaxBytes) : nullptr),
      m_onEnded(std::move(onEnded))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { RunQueue(); });
    m_readPace.setSingleShot(true);
    m_readPace.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_readPace, &QTimer::timeout, &m_readPace, [this] { ReadAll(); });
    m_idle.setSingleShot(true);
    m_idle.setInterval(std::chrono::seconds(config.nIdleTimeoutS));
    QObject::connect(&m_idle, &QTimer::timeout, &m_idle, [this] { OnIdle(); });
}

CPeerConnection::~CPeerConnection() = default;

void CPeerConnection::Start(bool bRefuse)
{
    std::string strAddress;
    UINT nPort = 0;
    GetPeerName(strAddress, nPort);
    m_strPeer = strAddress + ":" + std::to_string(nPort);
    // The connection's own end is the address it was accepted on, even where
    // the MCU listens on every address.
    GetSockName(strAddress, nPort);
    m_strMcu = strAddress + ":" + std::to_string(nPort);
    SPeerOptions options = m_config.peer;
    options.bRefuse = bRefuse;
    m_pSession = std::make_unique<CPeerSession>(options, m_strPeer, m_strMcu, m_pSink.get());
    m_bStarted = true;
    if (m_config.nIdleTimeoutS > 0)
        m_idle.start();
    ReadAll();
}

void CPeerConnection::End()
{
    if (m_bEnded || !m_bStarted)
        return;
    m_bEnded = true;
    m_timer.stop();
    m_readPace.stop();
    m_idle.stop();
    std::string strDone = m_pSession->Finish();
    if (m_config.bRawDiscard)
        strDone = "done peer=" + m_strPeer + " name= bytes=" + std::to_string(m_nRawBytes) +
                  " sha256=- status=- reboot=no end=no data=0 mcu=" + m_strMcu;
    FlushLog();
    m_host.OnPeerLine(false, strDone);
    if (IsOpen())
        Close();
    m_onEnded(this);
}

void CPeerConnection::OnReceive(int)
{
    ReadAll();
}

void CPeerConnection::OnClose(int)
{
    ReadAll();
    End();
}

void CPeerConnection::ReadAll()
{
    // Raw discard: the same reads into the same buffer as a rescue, minus the parsing.
    while (!m_bEnded && (m_config.bRawDiscard || m_pSession->IsReading())) {
        // A paced read is left to the timer, which reads and asks for the
        // next read event itself.
        if (m_readPace.isActive())
            return;
        std::size_t nWant = m_pSession->GetWriteSpace();
        if (m_config.nReadRate > 0)
            nWant = static_cast<std::size_t>(
                std::clamp<std::uint64_t>(m_config.nReadRate * READ_PACE_MS / 1000, 1, nWant));
        const int nRead = Receive(m_pSession->GetWritePtr(), static_cast<int>(nWant));
        if (nRead < 0 && GetLastError() == WSAEWOULDBLOCK)
            return;
        if (nRead <= 0)
            return End(); // the client has gone
        if (m_idle.isActive())
            m_idle.start();
        if (m_config.bRawDiscard) {
            m_nRawBytes += static_cast<std::uint64_t>(nRead);
        } else {
            m_pSession->Commit(static_cast<std::size_t>(nRead));
            FlushLog();
            Enqueue(m_pSession->TakeActions());
            RunQueue();
        }
        if (m_config.nReadRate > 0 && !m_bEnded)
            m_readPace.start(READ_PACE_MS);
    }
}

void CPeerConnection::OnIdle()
{
    // A pause of ours (--verdict-delay, --drip) is the MCU's wait, not the
    // client's.
    if (m_timer.isActive() || !m_queue.empty())
        return m_idle.start();
    m_host.OnPeerLine(true, "note peer=" + m_strPeer + ": nothing received for " +
                                std::to_string(m_config.nIdleTimeoutS) +
                                " s (--idle-timeout); closing the connection mcu=" + m_strMcu);
    End();
}

void CPeerConnection::FlushLog()
{
    for (const auto& line : m_pSession->TakeLog())
        m_host.OnPeerLine(line.bError, line.strText);
}

void CPeerConnection::Enqueue(std::vector<SPeerAction> actions)
{
    for (auto& action : actions) {
        if (action.eKind != SPeerAction::EKind::Reply) {
            m_queue.push_back({std::move(action)});
        } else if (m_config.bDrip) {
            for (std::size_t i = 0; i < action.bytes.size(); ++i) {
                const bool bLast = i + 1 == action.bytes.size();
                m_queue.push_back({{SPeerAction::EKind::Reply,
                                    {action.bytes[i]},
                                    0,
                                    bLast ? action.resultStatus : std::nullopt},
                                   DRIP_PAUSE_MS});
            }
        } else if (m_config.bJoin && !m_queue.empty() &&
                   m_queue.back().action.eKind == SPeerAction::EKind::Reply) {
            auto& joined = m_queue.back().action;
            joined.bytes.insert(joined.bytes.end(), action.bytes.begin(), action.bytes.end());
            if (action.resultStatus)
                joined.resultStatus = action.resultStatus;
        } else {
            m_queue.push_back({std::move(action)});
        }
    }
}

bool CPeerConnection::SendUnsent()
{
    while (!m_unsent.empty()) {
        const int nSent = Send(m_unsent.data(), static_cast<int>(m_unsent.size()));
        if (nSent < 0) {
            // A connection the client has broken ends through the read side.
            if (GetLastError() == WSAEWOULDBLOCK)
                m_timer.start(SEND_RETRY_MS);
            return false;
        }
        m_unsent.erase(m_unsent.begin(), m_unsent.begin() + nSent);
    }
    return true;
}

void CPeerConnection::RunQueue()
{
    while (!m_bEnded && !m_timer.isActive()) {
        // Every step but a reset waits for the replies before it to leave.
        const bool bReset = !m_queue.empty() && m_queue.front().action.eKind == SPeerAction::EKind::Reset;
        if (!bReset && !SendUnsent())
            return;
        if (m_queue.empty())
            return;
        SStep step = std::move(m_queue.front());
        m_queue.pop_front();
        switch (step.action.eKind) {
        case SPeerAction::EKind::Reply:
            // One send per reply: replies only share a TCP segment when --join
            // asks for it.
            m_unsent.insert(m_unsent.end(), step.action.bytes.begin(), step.action.bytes.end());
            SendUnsent();
            if (step.action.resultStatus)
                m_pSession->MarkResultSent(*step.action.resultStatus);
            if (step.nPauseAfterMs > 0 && !m_queue.empty() && !m_timer.isActive())
                m_timer.start(step.nPauseAfterMs);
            break;
        case SPeerAction::EKind::Pause:
            m_timer.start(step.action.nMs);
            break;
        case SPeerAction::EKind::StopReading:
            break;
        case SPeerAction::EKind::ShutdownWrite:
            ShutDown(sends);
            break;
        case SPeerAction::EKind::Close:
            return End();
        case SPeerAction::EKind::Reset:
            Abort();
            return End();
        }
    }
}
