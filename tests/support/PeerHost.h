#pragma once
// The simulated MCU in-process: rescue-peer's server on a free loopback port,
// served by the test's own event loop (ServeUntil and every wait that serves
// it), its lines kept for the test instead of printed.

#include <memory>

#include <QStringList>

#include "kit/tool/SafeSave.h"
#include "peer/PeerConfig.h"
#include "peer/PeerServer.h"
#include "support/PeerLines.h"
#include "support/TestFiles.h"

class CPeerHost : public CPeerLines, private IPeerHost
{
public:
    // The options rescue-peer takes, after --listen 127.0.0.1:0; what the
    // program would print for a bad one goes to ErrLines(), and IsRunning()
    // stays false.
    explicit CPeerHost(const QStringList& args = {});
    ~CPeerHost() override;

    void Stop() override;
    // With --once: its one client has gone, where rescue-peer would exit.
    bool HasServedOnce() const { return m_bServedOnce; }

private:
    void OnPeerLine(bool bError, const std::string& strLine) override;
    void OnServedOnce() override;

    SPeerConfig m_config;
    CSaveDir m_saveDir;
    std::unique_ptr<CPeerServer> m_pServer;
    bool m_bServedOnce = false;
};
