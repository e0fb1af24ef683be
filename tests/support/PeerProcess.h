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
    // The same, started by /bin/sh running strLauncher, a command that ends in
    // running "$@" (the program and its arguments): "ulimit -n 32 && exec \"$@\"".
    CPeerProcess(const QStringList& args, const std::string& strLauncher);
    ~CPeerProcess() override;

    void Stop() override;
    // Ends it at once, as kill -9 does: nothing of its own runs.
    void Kill();
    qint64 GetPid() const { return m_pProcess->processId(); }
    // It has ended of its own accord (--once) or been stopped.
    bool HasEnded() const { return m_pProcess->state() == QProcess::NotRunning; }

private:
    void Collect() override;
    std::unique_ptr<QProcess> m_pProcess;
    std::string m_strPartial, m_strErrPartial;
};
