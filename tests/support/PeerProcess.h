#pragma once
// Runs the real simulated MCU (rescue-peer) on a free loopback port for a test,
// and collects what it prints. For what only a process has: signals, the
// command line as the program reads it, its exit. Everything else runs the
// simulated MCU in-process (CPeerHost).

#include <memory>
#include <string>

#include <QProcess>
#include <QStringList>

#include "support/PeerLines.h"
#include "support/TestFiles.h"

class CPeerProcess : public CPeerLines
{
public:
    // Starts rescue-peer --listen 127.0.0.1:0 plus extra arguments and waits for
    // its "listening on" line. Check IsRunning() / GetPort() afterwards.
    explicit CPeerProcess(const QStringList& args = {});
    ~CPeerProcess() override;

    void Stop() override;

private:
    void Collect() override;
    std::unique_ptr<QProcess> m_pProcess;
    std::string m_strPartial, m_strErrPartial;
};
