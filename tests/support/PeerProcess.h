#pragma once
// Runs the real simulated MCU (rescue-peer) on a free loopback port for a test,
// and collects what it prints.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QProcess>
#include <QStringList>

#include "support/TestFiles.h"

// How long the waits below give a thing that should happen before they give
// up: a bound for a hang, never a measure. Waits return as soon as what they
// wait for holds; under wine on a busy machine that can take many seconds.
constexpr std::chrono::seconds HANG_GUARD{60};

class CPeerProcess
{
public:
    // Starts rescue-peer --listen 127.0.0.1:0 plus extra arguments and waits for
    // its "listening on" line. Check IsRunning() / GetPort() afterwards.
    explicit CPeerProcess(const QStringList& args = {});
    ~CPeerProcess();

    bool IsRunning() const { return m_nPort != 0; }
    unsigned GetPort() const { return m_nPort; }
    // Every line the peer printed on stdout so far (stderr is kept apart).
    const std::vector<std::string>& Lines();
    const std::vector<std::string>& ErrLines();
    // Serves the event loop until a stdout line containing `needle` appears.
    bool WaitForLine(const std::string& needle, std::chrono::milliseconds timeout = HANG_GUARD);
    // The first stdout line that contains needle, or "".
    std::string FindLine(const std::string& needle);
    // Every stdout line that contains needle, in the order printed.
    std::vector<std::string> LinesWith(const std::string& needle);
    void Stop();

private:
    void Drain();
    std::unique_ptr<QProcess> m_pProcess;
    unsigned m_nPort = 0;
    std::string m_strPartial, m_strErrPartial;
    std::vector<std::string> m_lines, m_errLines;
};

// Serves Qt's event loop (and the kit's queued messages) until pred() holds or
// the timeout passes; returns pred().
bool ServeUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = HANG_GUARD);

// The value of key=VALUE in a peer line ("" when absent).
std::string LineField(const std::string& strLine, const std::string& strKey);
