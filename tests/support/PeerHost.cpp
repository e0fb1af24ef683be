#include "PeerHost.h"

#include <string>
#include <vector>

#include "PeerOptions.h"
#include "kit/ErrorText.h"

CPeerHost::CPeerHost(const QStringList& args)
{
    std::vector<std::string> all{"--listen", "127.0.0.1:0"};
    for (const QString& arg : args)
        all.push_back(arg.toStdString());
    std::string strError;
    if (ParsePeerArgs(all, m_config, strError) != EPeerParse::Run) {
        m_errLines.push_back("rescue-peer: " + strError);
        return;
    }
    if (!m_config.strSaveDir.empty() && !m_saveDir.Open(m_config.strSaveDir)) {
        m_errLines.push_back("rescue-peer: cannot open the folder " + m_config.strSaveDir +
                             " for --save: " + GetSystemErrorText(m_saveDir.GetLastError()));
        return;
    }
    m_pServer = std::make_unique<CPeerServer>(m_config, m_saveDir.IsOpen() ? &m_saveDir : nullptr,
                                              static_cast<IPeerHost&>(*this));
    std::string strWhere;
    if (!m_pServer->Listen(strWhere, strError)) {
        m_errLines.push_back("rescue-peer: cannot listen on " + strWhere + ": " + strError);
        m_pServer.reset();
        return;
    }
    for (const auto& strAddress : m_pServer->GetAddresses())
        m_lines.push_back("listening on " + strAddress);
    const std::string& strFirst = m_pServer->GetAddresses().front();
    m_nPort = static_cast<unsigned>(std::stoul(strFirst.substr(strFirst.rfind(':') + 1)));
}

CPeerHost::~CPeerHost()
{
    Stop();
}

void CPeerHost::Stop()
{
    // As the program on SIGTERM: every connection says its "done" line first.
    if (m_pServer)
        m_pServer->StopAll();
    m_pServer.reset();
}

void CPeerHost::OnPeerLine(bool bError, const std::string& strLine)
{
    // Split as a test splits what the program prints.
    auto& lines = bError ? m_errLines : m_lines;
    std::size_t nStart = 0, nEnd;
    while ((nEnd = strLine.find('\n', nStart)) != std::string::npos) {
        lines.push_back(strLine.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    lines.push_back(strLine.substr(nStart));
}

void CPeerHost::OnServedOnce()
{
    m_bServedOnce = true;
}
