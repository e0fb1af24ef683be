#include "PeerServer.h"

#include <utility>

#include "kit/ErrorText.h"
#include "peer/PeerConnection.h"

namespace {
// As many waiting connections as Qt's servers allow, for fleets that connect at once.
constexpr int LISTEN_BACKLOG = 50;
// A paused accept is tried again this often when no connection of ours ends
// (the descriptors may be held by something else): rare enough to cost
// nothing, soon enough for a client in the backlog.
constexpr int RESUME_ACCEPT_MS = 1000;
} // namespace

CPeerServer::CPeerServer(const SPeerConfig& config, const CSaveDir* pSaveDir, IPeerHost& host)
    : m_config(config), m_pSaveDir(pSaveDir), m_host(host)
{
    m_resume.setSingleShot(true);
    m_resume.setInterval(RESUME_ACCEPT_MS);
    QObject::connect(&m_resume, &QTimer::timeout, &m_context, [this] { ResumeAccepting(); });
}

CPeerServer::~CPeerServer()
{
    StopAll();
    Reap();
    m_listeners.clear();
}

bool CPeerServer::Listen(std::string& strWhere, std::string& strWhy)
{
    std::uint16_t nFirstPort = 0;
    for (const auto& address : m_config.listen) {
        const UINT nPort = m_listeners.empty() || address.nPort != 0 ? address.nPort : nFirstPort;
        auto pListener = std::make_unique<CListener>(*this);
        const bool bCreated = pListener->Create(nPort, CAsyncSocket::SOCK_STREAM_TYPE,
                                                CAsyncSocket::FD_ACCEPT, address.strAddress.c_str());
        // Set on the listener, so that every connection has it from its
        // first segment (the window it offers is reckoned from it then).
        if (bCreated && m_config.nReceiveBuffer > 0)
            m_nReceiveBuffer = pListener->SetReceiveBuffer(m_config.nReceiveBuffer);
        if (!bCreated || !pListener->Listen(LISTEN_BACKLOG)) {
            strWhere = address.strAddress + ":" + std::to_string(nPort);
            strWhy = GetSystemErrorText(CAsyncSocket::GetLastError());
            StopListening();
            return false;
        }
        std::string strBound;
        UINT nBound = 0;
        pListener->GetSockName(strBound, nBound);
        if (m_listeners.empty())
            nFirstPort = static_cast<std::uint16_t>(nBound);
        m_addresses.push_back(strBound + ":" + std::to_string(nBound));
        pListener->m_strAddress = m_addresses.back();
        m_listeners.push_back(std::move(pListener));
    }
    // What the system holds, which may be more than was asked for.
    if (m_config.nReceiveBuffer > 0)
        m_host.OnPeerLine(false, "receive buffer " + std::to_string(m_nReceiveBuffer) + " bytes");
    return true;
}

void CPeerServer::AcceptFrom(CListener& listener)
{
    for (;;) {
        auto pConnection = std::make_unique<CPeerConnection>(m_config, m_pSaveDir, m_host,
                                                             [this](CPeerConnection* p) { OnEnded(p); });
        if (!listener.Accept(*pConnection)) {
            // Anything but "none waiting" is, in practice, the descriptors or
            // the memory run out: asked again at once, the system would
            // announce the same waiting connection for ever.
            if (const int nError = CAsyncSocket::GetLastError(); nError != WSAEWOULDBLOCK)
                PauseAccepting(listener, nError);
            return;
        }
        listener.m_bSaidFull = false;
        if (m_config.bOnce && m_bServedOne) {
            pConnection->Close();
            continue;
        }
        m_bServedOne = true;
        CPeerConnection* p = pConnection.release();
        m_connections.insert(p);
        // Each simulated MCU refuses its own first sessions.
        p->Start(listener.m_nSessions++ < m_config.peer.nRefuseFirst);
        if (m_config.bOnce)
            return StopListening();
    }
}

void CPeerServer::PauseAccepting(CListener& listener, int nError)
{
    if (!listener.AsyncSelect(0))
        return;
    if (!std::exchange(listener.m_bSaidFull, true))
        m_host.OnPeerLine(true, "rescue-peer: cannot accept a connection on " + listener.m_strAddress + ": " +
                                    GetSystemErrorText(nError) + "; waiting until a connection ends");
    listener.m_bPaused = true;
    if (!m_resume.isActive())
        m_resume.start();
}

void CPeerServer::ResumeAccepting()
{
    for (auto& pListener : m_listeners)
        if (pListener->m_bPaused) {
            pListener->m_bPaused = false;
            // A connection still waiting is announced again at once.
            pListener->AsyncSelect(CAsyncSocket::FD_ACCEPT);
        }
}

void CPeerServer::OnEnded(CPeerConnection* pConnection)
{
    m_connections.erase(pConnection);
    // Its descriptor is free again.
    ResumeAccepting();
    // Called from the connection's own handlers: it goes once they returned.
    if (m_ended.empty())
        QMetaObject::invokeMethod(
            &m_context, [this] { Reap(); }, Qt::QueuedConnection);
    m_ended.emplace_back(pConnection);
    if (m_config.bOnce)
        m_host.OnServedOnce();
}

void CPeerServer::StopListening()
{
    for (auto& pListener : m_listeners)
        pListener->Close();
}

void CPeerServer::StopAll()
{
    StopListening();
    const auto connections = m_connections;
    for (auto* pConnection : connections)
        pConnection->End();
}

void CPeerServer::Reap()
{
    m_ended.clear();
}
