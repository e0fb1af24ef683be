#pragma once
// Knocks at hosts for a TCP listener on one port: each probe connects and, once
// the connection is accepted, closes it at once. It sends no byte, so an MCU in
// rescue mode sees a connection that ends before any start request and starts
// no rescue.
//
// At most nAtOnce probes are open at a time, each a non-blocking connect on the
// kit's socket, all on the thread that made the prober and reported from its
// Qt event loop: no thread per host. A probe ends in exactly one way: the host
// accepted (Answered, with the time it took), the connect failed (Failed: the
// host refused it, or the network could not reach it; the system's code says
// which), or nothing came within the timeout (TimedOut: a silent host, or
// none at all).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QTimer>

#include "kit/KitTypes.h"
#include "protocol/Messages.h"

enum class EProbeEnd
{
    Answered,
    Failed,
    TimedOut,
};

struct SProbeResult
{
    std::uint32_t nAddress = 0; // first octet in the most significant byte
    EProbeEnd eEnd = EProbeEnd::Failed;
    int nError = 0; // for Failed: the system's code
    std::chrono::steady_clock::time_point tStarted;
    std::chrono::steady_clock::time_point tEnded;

    // For Answered, the response time: from the connect to its acceptance.
    std::chrono::steady_clock::duration Elapsed() const { return tEnded - tStarted; }
};

// A network of a few hundred hosts is searched in a second or two, while no
// system's descriptor limit or connection table notices 128 connects; an MCU
// on the local network accepts well within 300 ms.
constexpr std::size_t PROBES_AT_ONCE = 128;
constexpr std::chrono::milliseconds PROBE_TIMEOUT{300};

struct SProbeSettings
{
    UINT nPort = RESCUE_PORT;
    std::size_t nAtOnce = PROBES_AT_ONCE;
    std::chrono::milliseconds timeout = PROBE_TIMEOUT;
};

class CHostProber
{
public:
    using FResult = std::function<void(const SProbeResult&)>;
    using FFinished = std::function<void()>;

    // onResult hears of every probe as it ends; onFinished once, after the last
    // probe has ended or after Stop. Both are called from the event loop of
    // this thread, never from within Start or Stop, and must not destroy the
    // prober (Stop is allowed).
    CHostProber(const SProbeSettings& settings, FResult onResult, FFinished onFinished);
    // Closes every probe still open; no callback follows.
    ~CHostProber();
    CHostProber(const CHostProber&) = delete;
    CHostProber& operator=(const CHostProber&) = delete;

    // Probes the addresses in order. Once per prober.
    void Start(std::vector<std::uint32_t> addresses);
    // Closes the probes in flight without reporting them and starts no more;
    // onFinished follows.
    void Stop();
    bool IsRunning() const { return m_bRunning; }

    const SProbeSettings& GetSettings() const { return m_settings; }
    std::size_t GetAddressCount() const { return m_addresses.size(); }
    // Probes reported so far.
    std::size_t GetEndedCount() const { return m_nEnded; }
    // The most probes that were open at one moment.
    std::size_t GetMostAtOnce() const { return m_nMostAtOnce; }

private:
    class CProbe;
    friend class CProbe;

    // Starts probes while there is room and addresses remain; frees ended
    // probes; announces the end. Runs from a zero timer, so that no probe is
    // started or freed inside a socket's own handler.
    void Pump();
    void SchedulePump();
    void StartProbe(std::uint32_t nAddress);
    void EndProbe(CProbe& probe, EProbeEnd eEnd, int nError);
    void Report(const SProbeResult& result);

    SProbeSettings m_settings;
    FResult m_onResult;
    FFinished m_onFinished;
    std::vector<std::uint32_t> m_addresses;
    std::size_t m_nNext = 0;
    std::size_t m_nEnded = 0;
    std::size_t m_nMostAtOnce = 0;
    bool m_bStarted = false;
    bool m_bRunning = false;
    bool m_bStopped = false;
    std::vector<std::unique_ptr<CProbe>> m_inFlight;
    std::vector<std::unique_ptr<CProbe>> m_ended; // closed, freed on the next pump
    QTimer m_pump;
};
