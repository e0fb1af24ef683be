#pragma once
// What rescue-send --scan tells: every address that answered, on standard
// output as it answers (the bare address, or one JSON object with --json), so
// that the list feeds --addresses - as it stands; and, unless --quiet, a line
// on standard error when the search starts and one with its counts at the end.

#include <chrono>
#include <cstddef>
#include <functional>

#include "JsonRecord.h"
#include "SendOptions.h"
#include "probe/HostProber.h"

class CScanReport
{
public:
    explicit CScanReport(const SSendOptions& options);

    void Started(const SProbeSettings& settings);
    // Every probe as it ends; only those that answered are printed.
    void Ended(const SProbeResult& result);
    // The counts on standard error, and with --json the summary event; nExit
    // is the run's status.
    void Summary(bool bInterrupted, int nExit);

    std::size_t GetAnswered() const { return m_nAnswered; }
    CJsonRecord& Record() { return m_record; }
    // Called once, the first time standard output refuses an address.
    void OnStdoutFailed(std::function<void()> onFailed) { m_onStdoutFailed = std::move(onFailed); }

private:
    const SSendOptions& m_options;
    SProbeSettings m_settings;
    std::size_t m_nAnswered = 0;
    std::size_t m_nSilent = 0;
    std::size_t m_nFailed = 0;
    CJsonRecord m_record;
    std::function<void()> m_onStdoutFailed;
    const std::chrono::steady_clock::time_point m_tStarted;
};
