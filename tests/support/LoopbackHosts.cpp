#include "LoopbackHosts.h"

#include "kit/AsyncSocket.h"
#include "support/PeerLines.h"

namespace {
// Tells when its connect has completed.
class CFiller : public CAsyncSocket
{
public:
    void OnConnect(int nErrorCode) override
    {
        m_bEnded = true;
        m_nError = nErrorCode;
    }
    bool m_bEnded = false;
    int m_nError = -1;
};
} // namespace

QStringList ListenOn(const std::vector<std::string>& addresses)
{
    QStringList args;
    for (const std::string& strAddress : addresses)
        args << "--listen" << QString::fromStdString(strAddress + ":0");
    return args;
}

std::vector<std::string> DoneLines(CPeerLines& peer)
{
    std::vector<std::string> lines;
    for (const std::string& strLine : peer.Lines())
        if (strLine.rfind("done ", 0) == 0)
            lines.push_back(strLine);
    return lines;
}

CSilentHost::CSilentHost(const std::string& strAddress, unsigned nPort)
    : m_strAddress(strAddress), m_pListener(std::make_unique<CAsyncSocket>())
{
    // The listener takes no notice of what waits: nothing is ever accepted.
    if (!m_pListener->Create(nPort, CAsyncSocket::SOCK_STREAM_TYPE, 0, strAddress.c_str()) ||
        !m_pListener->Listen(0))
        return;
    std::string strBound;
    UINT nBound = 0;
    if (!m_pListener->GetSockName(strBound, nBound))
        return;
    m_nPort = nBound;
    auto pFiller = std::make_unique<CFiller>();
    CFiller& filler = *pFiller;
    m_pFiller = std::move(pFiller);
    if (!filler.Create() ||
        (!filler.Connect(strAddress.c_str(), m_nPort) && CAsyncSocket::GetLastError() != WSAEWOULDBLOCK))
        return;
    m_bReady = ServeUntil([&] { return filler.m_bEnded; }) && filler.m_nError == 0;
}

CSilentHost::~CSilentHost() = default;
