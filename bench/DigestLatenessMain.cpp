// bench-digest-lateness: how late the GUI thread's timers run while the
// dialog's background digest of a large packet file runs, the way the dialog
// takes it (CImageChecksum: the digest on its own thread, looked at from the
// GUI thread's timer, the status line's words made at each change).
//
//   bench-digest-lateness FILE RUNS
//
// Each run chooses FILE, runs a 10 ms timer on the GUI thread until the
// digest is done, and notes how much later than due each tick came. Prints
// "run K lateness_max_ms=X ticks=N digest_s=S rate_mib_s=R" per run and
// "digest lateness max_ms=X runs=N". Exit 0, or 1 with the reason.

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/ImageChecksum.h"
#include "app/StatusText.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto TICK = std::chrono::milliseconds(10);
constexpr auto RUN_LIMIT = std::chrono::minutes(5);

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int nRuns = 0;
    if (argc != 3 ||
        std::from_chars(argv[2], argv[2] + std::string_view(argv[2]).size(), nRuns).ec != std::errc() ||
        nRuns < 1) {
        std::fprintf(stderr, "usage: bench-digest-lateness FILE RUNS\n");
        return 1;
    }
    const std::string strFile = argv[1];
    double dWorst = 0;
    for (int nRun = 1; nRun <= nRuns; ++nRun) {
        CImageChecksum checksum;
        std::size_t nChanges = 0;
        // What the dialog does at each change: the status line's words.
        QObject::connect(&checksum, &CImageChecksum::changed, [&] {
            SStatusView view;
            view.strFileName = strFile;
            view.digest = checksum.View();
            nChanges += FormatStatus(view).strShown.size() > 0;
        });
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(TICK);
        Clock::time_point tDue = Clock::now() + TICK;
        Clock::time_point tStarted;
        double dLatest = 0;
        int nTicks = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const Clock::time_point tNow = Clock::now();
            dLatest = std::max(dLatest, Ms(tNow - tDue));
            tDue = tNow + TICK;
            ++nTicks;
            if (tStarted == Clock::time_point() && checksum.View().bTaking)
                tStarted = tNow;
            const bool bTooLong = tStarted != Clock::time_point() && tNow - tStarted > RUN_LIMIT;
            if (!checksum.GetSha256().empty() || bTooLong)
                QCoreApplication::quit();
        });
        checksum.Choose(strFile);
        tick.start();
        tDue = Clock::now() + TICK;
        QCoreApplication::exec();
        if (checksum.GetSha256().empty()) {
            std::fprintf(stderr, "bench-digest-lateness: no digest of %s\n", strFile.c_str());
            return 1;
        }
        const double dSeconds = std::chrono::duration<double>(Clock::now() - tStarted).count();
        const double dMiB = static_cast<double>(checksum.View().nSize) / (1 << 20);
        std::printf("run %d lateness_max_ms=%.1f ticks=%d digest_s=%.2f rate_mib_s=%.0f changes=%zu\n", nRun,
                    dLatest, nTicks, dSeconds, dSeconds > 0 ? dMiB / dSeconds : 0.0, nChanges);
        dWorst = std::max(dWorst, dLatest);
    }
    std::printf("digest lateness max_ms=%.1f runs=%d\n", dWorst, nRuns);
    return 0;
}
