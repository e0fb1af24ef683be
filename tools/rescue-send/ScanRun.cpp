#include "ScanRun.h"

#include <algorithm>

#include <cstdio>

#include <QCoreApplication>
#include <QTimer>

#include "ScanReport.h"
#include "kit/tool/ProcessLimits.h"
#include "kit/tool/Terminal.h"

namespace {
// Room for what the process and the platform hold open besides the probes.
constexpr std::uint64_t FILES_SPARE = 16;

// Each probe holds one descriptor. More at once than the open-file limit
// allows would fail probes for want of a descriptor, and report hosts that
// listen as silent: the search goes slower instead.
std::size_t ProbesThatFit(std::size_t nWanted, const SOpenFileLimit& limit)
{
    const int nOpen = KitCountOpenFiles();
    const std::uint64_t nBase = (nOpen > 0 ? static_cast<std::uint64_t>(nOpen) : 16) + FILES_SPARE;
    const std::uint64_t nFit = limit.nSoft > nBase ? limit.nSoft - nBase : 1;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(nWanted, 1, nFit));
}
} // namespace

int RunScan(const SSendOptions& options, const SOpenFileLimit& limit)
{

    const SProbeSettings settings{options.nPort, ProbesThatFit(options.nScanAtOnce, limit),
                                  options.scanTimeout};
    CScanReport report(options);
    CHostProber prober(
        settings, [&](const SProbeResult& result) { report.Ended(result); },
        [] { QCoreApplication::exit(0); });
    if (std::string strWhy; report.Record().Open(strWhy) != CJsonRecord::EOpen::Ready) {
        SayUsageError(strWhy);
        return EXIT_USAGE;
    }
    int nSignal = 0;
    const auto stop = [&](int nCaught) {
        if (nSignal == 0)
            nSignal = nCaught;
        prober.Stop();
    };
    KitCatchInterrupts(stop);
    // Its reader has gone (| head): stopped as for a signal, once the write
    // that found it out has returned.
    QObject dispatch;
    report.OnStdoutFailed([&] { QTimer::singleShot(0, &dispatch, [&] { stop(KIT_SIGNAL_BROKEN_PIPE); }); });

    report.Started(settings);
    prober.Start(options.scanAddresses);
    QCoreApplication::exec();
    if (nSignal == 0 && HasStdoutFailed())
        nSignal = KIT_SIGNAL_BROKEN_PIPE;
    const int nExit = nSignal != 0               ? EXIT_INTERRUPTED + nSignal
                      : report.GetAnswered() > 0 ? EXIT_RESCUED
                                                 : EXIT_CONNECTION;
    report.Summary(nSignal != 0, nExit);
    return nExit;
}
