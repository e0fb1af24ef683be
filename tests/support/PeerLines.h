#pragma once
// What a test reads of a simulated MCU, wherever it runs: the lines it
// printed, waited for as they come. CPeerHost runs one in the test's own
// loop, CPeerProcess as the rescue-peer program.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// How long the waits below give a thing that should happen before they give
// up: a bound for a hang, never a measure. Waits return as soon as what they
// wait for holds; under wine on a busy machine that can take many seconds.
constexpr std::chrono::seconds HANG_GUARD{60};

// Serves Qt's event loop (and the kit's queued messages) until pred() holds or
// the timeout passes; returns pred().
bool ServeUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = HANG_GUARD);

// The value of key=VALUE in a peer line ("" when absent).
std::string LineField(const std::string& strLine, const std::string& strKey);

class CPeerLines
{
public:
    virtual ~CPeerLines() = default;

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
    // Ends every connection, as SIGTERM ends rescue-peer.
    virtual void Stop() = 0;

protected:
    // Brings m_lines and m_errLines up to date.
    virtual void Collect() {}

    unsigned m_nPort = 0;
    std::vector<std::string> m_lines, m_errLines;
};
