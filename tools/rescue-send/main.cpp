// rescue-send: rescue one or more MCUs from a terminal, a script or a test rig,
// with the dialog's own client socket and sender.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "FleetQueue.h"

#include "ScanRun.h"
#include "SendJob.h"
#include "SendOptions.h"
#include "SendReport.h"
#include "Version.h"
#include "kit/CodePage.h"
#include "kit/ErrorText.h"
#include "kit/File.h"
#include "kit/ProgramArguments.h"
#include "kit/ProgramMutex.h"
#include "kit/StdStreams.h"
#include "kit/Translation.h"
#include "kit/tool/FaultEnvironment.h"
#include "kit/tool/ProcessLimits.h"
#include "kit/tool/Terminal.h"
#include "protocol/Messages.h"
#include "transfer/AnnouncedName.h"

namespace {
// What one transfer holds open while it runs: its connection and its own
// descriptor of the packet file (measured: docs/benchmarks.md).
constexpr std::uint64_t FILES_PER_TRANSFER = 2;
// The process-wide lock on the packet file, and room for what the platform
// opens lazily (name lookups, the terminal).
constexpr std::uint64_t FILES_SPARE = 8;
// How long an interrupt waits for the senders to stop. One stuck in a read of
// the file (a slow disk, a hung network file system) is left behind after it.
constexpr int INTERRUPT_GRACE_MS = 2000;

// Tests shorten the connection watch's bound (RESCUE_TEST_WATCH_BOUND_MS, in
// milliseconds) so that a vanished MCU is noticed in seconds; nothing else
// sets it, and a value that is not a positive number is ignored.
void ShortenWatchForTests()
{
    const char* pszBound = std::getenv("RESCUE_TEST_WATCH_BOUND_MS");
    if (!pszBound)
        return;
    long long nMs = 0;
    const char* pEnd = pszBound + std::strlen(pszBound);
    const auto [p, ec] = std::from_chars(pszBound, pEnd, nMs);
    if (ec == std::errc() && p == pEnd && nMs > 0)
        CRescueClientSocket::SetWatchBound(std::chrono::milliseconds(nMs));
}

// "" when nAtOnce transfers fit in the open-file limit; otherwise why not, with
// what was asked and what the system allows.
std::string CheckOpenFiles(std::size_t nAtOnce, const SOpenFileLimit& limit)
{
    const int nOpen = KitCountOpenFiles();
    const std::uint64_t nBase = (nOpen > 0 ? static_cast<std::uint64_t>(nOpen) : 16) + FILES_SPARE;
    const std::uint64_t nNeeded = nBase + FILES_PER_TRANSFER * nAtOnce;
    if (nNeeded <= limit.nSoft)
        return {};
    const std::uint64_t nFit = limit.nSoft > nBase ? (limit.nSoft - nBase) / FILES_PER_TRANSFER : 0;
    std::string strWhy = std::to_string(nAtOnce) + " transfers at once need " + std::to_string(nNeeded) +
                         " open files, but the system allows " + std::to_string(limit.nSoft) +
                         " (the hard limit of open files, ulimit -Hn)";
    if (nFit > 0)
        strWhy +=
            "; run at most " + std::to_string(nFit) + " at once with --parallel " + std::to_string(nFit);
    return strWhy;
}

// The MCU reads the name in the system's code page, at most 127 bytes of it.
void WarnIfNameChanges(const std::string& strFile)
{
    const SAnnouncedName name = AnnouncedName(strFile);
    if (!name.IsChanged())
        return;
    std::string strWhy;
    if (name.bReplaced) {
        strWhy = KitTranslate("RescueSend", "the system's code page, %1, has no character for some of %2");
        if (const auto nAt = strWhy.find("%1"); nAt != std::string::npos)
            strWhy.replace(nAt, 2, std::to_string(KitCodePageNumber()));
        if (const auto nAt = strWhy.find("%2"); nAt != std::string::npos)
            strWhy.replace(nAt, 2, std::string(FileNameFromPath(strFile)));
    }
    if (name.bCut)
        strWhy += std::string(strWhy.empty() ? "" : "; ") +
                  KitTranslate("RescueSend", "a name goes out as 127 bytes at most");
    KitPrintStd(EStdStream::Err, "rescue-send: warning: %s (%s)\n", AnnouncedNameNote(name).c_str(),
                strWhy.c_str());
}

int RunSend(const SSendOptions& options, int argc, char** argv)
{
    const SOpenFileLimit limit = KitRaiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    // Its messages for people in the system's language; JSON stays English.
    KitInstallTranslations();

    int nSignal = 0;
    bool bAbandoned = false;
    std::function<void(int)> onInterrupt;
    KitCatchInterrupts([&](int nCaught) { onInterrupt(nCaught); });

    const std::size_t nAtOnce =
        options.nParallel ? std::min(options.nParallel, options.addresses.size()) : options.addresses.size();
    if (const std::string strWhy = CheckOpenFiles(nAtOnce, limit); !strWhy.empty()) {
        KitPrintStd(EStdStream::Err, "rescue-send: %s\nTry 'rescue-send --help'.\n", strWhy.c_str());
        return EXIT_USAGE;
    }

    // A file that cannot be opened fails every address alike, before any MCU is
    // contacted. It is not kept open: each client socket opens it on connect.
    CFile file;
    const bool bFileOpened = file.OpenReadExclusive(options.strFile);
    const std::uint64_t nFileSize = bFileOpened ? file.GetLength() : 0;
    const int nFileError = file.GetLastError();
    file.Close();

    if (bFileOpened)
        WarnIfNameChanges(options.strFile);
    // The live board moves the cursor: where the terminal cannot (an older
    // Windows console), progress goes as plain lines instead.
    CSendReport report(options, KitUseTerminalControls(EStdStream::Err), KitTerminalColumns(EStdStream::Err),
                       KitTerminalRows(EStdStream::Err), nFileSize);

    // Every MCU gets the same file: the transfers of this process share its lock,
    // while other programs still find it locked.
    CFile::ShareLocksInProcess();

    std::vector<std::unique_ptr<CSendJob>> jobs;
    CFleetQueue queue(options.addresses.size(), options.nParallel);
    std::size_t nDone = 0;
    const auto startWaiting = [&] {
        while (const auto nRow = queue.TakeNext())
            jobs[*nRow]->Start();
    };
    const auto onDone = [&](bool bStarted) {
        if (bStarted)
            queue.Finished();
        if (++nDone == jobs.size())
            QCoreApplication::exit(0);
        else
            startWaiting();
    };
    for (std::size_t i = 0; i < options.addresses.size(); ++i)
        jobs.push_back(std::make_unique<CSendJob>(options, i, report, onDone));

    if (!bFileOpened) {
        const std::string strWhy =
            "Cannot open the file " + options.strFile + " (" + GetSystemErrorText(nFileError) + ")";
        queue.DropWaiting();
        for (auto& pJob : jobs)
            pJob->Stop(EXIT_FILE, strWhy);
    } else {
        startWaiting();
    }

    QTimer grace;
    grace.setSingleShot(true);
    QObject::connect(&grace, &QTimer::timeout, [&] {
        bAbandoned = true;
        QCoreApplication::exit(0);
    });
    const auto sayAbandoned = [&] {
        const auto nStuck =
            std::count_if(jobs.begin(), jobs.end(), [](const auto& pJob) { return !pJob->IsDone(); });
        if (nStuck > 0)
            KitPrintStd(
                EStdStream::Err,
                "rescue-send: %ld %s not stop within %d s (stuck reading the file?); ending without %s\n",
                static_cast<long>(nStuck), nStuck == 1 ? "transfer did" : "transfers did",
                INTERRUPT_GRACE_MS / 1000, nStuck == 1 ? "it" : "them");
    };
    onInterrupt = [&](int nCaught) {
        // A second interrupt does not wait for anything.
        if (nSignal != 0) {
            bAbandoned = true;
            QCoreApplication::exit(0);
            return;
        }
        nSignal = nCaught;
        queue.DropWaiting();
        for (auto& pJob : jobs)
            pJob->Stop(EXIT_INTERRUPTED + nCaught, "interrupted");
        grace.start(INTERRUPT_GRACE_MS);
    };

    app.exec();
    if (bAbandoned)
        sayAbandoned();

    std::vector<SSendOutcome> outcomes;
    for (const auto& pJob : jobs)
        outcomes.push_back(pJob->GetOutcome());
    report.Summary(outcomes);
    int nExit = EXIT_RESCUED;
    if (nSignal != 0) {
        nExit = EXIT_INTERRUPTED + nSignal;
    } else {
        for (const auto& outcome : outcomes)
            if (outcome.nExit != EXIT_RESCUED) {
                nExit = outcome.nExit;
                break;
            }
    }
    if (bAbandoned) {
        // A sender that did not stop still uses its client socket, whose
        // destruction would wait for it: end the process without destroying
        // anything. The summary is out; the kernel closes every connection.
        std::fflush(nullptr);
        std::_Exit(nExit);
    }
    return nExit;
}
} // namespace

int main(int argc, char** argv)
{
    KitHoldProgramMutex();
    KitUseExactStandardStreams();
    KitArmFaultsFromEnvironment();
    ShortenWatchForTests();
    // In UTF-8 from the system's UTF-16 command line, whatever its code page.
    const SSendCommand command = ParseSendCommand(KitProgramArguments(argc, argv));
    switch (command.action) {
    case ESendAction::Help:
        KitWriteStd(EStdStream::Out, SendUsageText());
        return 0;
    case ESendAction::Version:
        KitPrintStd(EStdStream::Out, "rescue-send %s\n", RESCUE_VERSION);
        return 0;
    case ESendAction::BadUsage:
        KitPrintStd(EStdStream::Err, "rescue-send: %s\nTry 'rescue-send --help'.\n",
                    command.strError.c_str());
        return EXIT_USAGE;
    case ESendAction::Run:
        break;
    }
    if (command.options.bScan)
        return RunScan(command.options, argc, argv);
    return RunSend(command.options, argc, argv);
}
