// rescue-send: rescue one or more MCUs from a terminal, a script or a test rig,
// with the dialog's own client socket and sender.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "FleetQueue.h"
#include "ResumeRecord.h"
#include "RunImage.h"
#include "ScanRun.h"
#include "SendJob.h"
#include "SendOptions.h"
#include "SendReport.h"
#include "Version.h"
#include "kit/CodePage.h"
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
// What one transfer holds open while it runs: its connection; every transfer
// reads the run's one open packet file (measured: docs/benchmarks.md).
constexpr std::uint64_t FILES_PER_TRANSFER = 1;
// The run's packet file, and room for what the platform opens lazily (name
// lookups, the terminal).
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

std::uint64_t BaseOpenFiles()
{
    const int nOpen = KitCountOpenFiles();
    return (nOpen > 0 ? static_cast<std::uint64_t>(nOpen) : 16) + FILES_SPARE;
}

// "" when nAtOnce transfers fit in the open-file limit; otherwise why not, with
// what was asked and what the system allows.
std::string CheckOpenFiles(std::size_t nAtOnce, const SOpenFileLimit& limit)
{
    const std::uint64_t nBase = BaseOpenFiles();
    const std::uint64_t nNeeded = nBase + FILES_PER_TRANSFER * nAtOnce;
    if (nNeeded <= limit.nSoft)
        return {};
    const std::uint64_t nFit = limit.nSoft > nBase ? (limit.nSoft - nBase) / FILES_PER_TRANSFER : 0;
    std::string strWhy =
        KitSay(KitTranslate("RescueSend", "%1 transfers at once need %2 open files, but the "
                                          "system allows %3 (the hard limit of open files, "
                                          "ulimit -Hn)"),
               {std::to_string(nAtOnce), std::to_string(nNeeded), std::to_string(limit.nSoft)});
    if (nFit > 0)
        strWhy += KitSay(KitTranslate("RescueSend", "; run at most %1 at once with --parallel %1"),
                         {std::to_string(nFit)});
    return strWhy;
}

// The MCU reads the name in the system's code page, at most 127 bytes of it.
void WarnIfNameChanges(const std::string& strFile)
{
    const SAnnouncedName name = AnnouncedName(strFile);
    if (!name.IsChanged())
        return;
    std::string strWhy;
    if (name.bReplaced)
        strWhy =
            KitSay(KitTranslate("RescueSend", "the system's code page, %1, has no character for some of %2"),
                   {std::to_string(KitCodePageNumber()), std::string(FileNameFromPath(strFile))});
    if (name.bCut)
        strWhy += std::string(strWhy.empty() ? "" : "; ") +
                  KitTranslate("RescueSend", "a name goes out as 127 bytes at most");
    KitPrintStd(
        EStdStream::Err, "rescue-send: %s\n",
        KitSay(KitTranslate("RescueSend", "warning: %1 (%2)"), {AnnouncedNameNote(name), strWhy}).c_str());
}

// --resume-from: leaves out of options the addresses the earlier run rescued,
// once sure that it sent the same image as strSha256, this run's. Nothing when
// the run goes on; otherwise the status to end with, its reason said.
std::optional<int> ResumeFrom(SSendOptions& options, const std::string& strSha256)
{
    SEarlierRun earlier;
    if (const std::string strWhy = ReadEarlierRun(options.strResumeFrom, earlier); !strWhy.empty()) {
        SayUsageError(strWhy);
        return EXIT_USAGE;
    }
    // Resuming with another image would leave a fleet with two systems.
    if (earlier.strSha256.empty()) {
        SayUsageError(KitSay(KitTranslate("RescueSend",
                                          "the earlier record '%1' has no image hash (no start event with a "
                                          "sha256); expected the record of a run that names its image, so "
                                          "that the same image is resumed"),
                             {options.strResumeFrom}));
        return EXIT_USAGE;
    }
    if (strSha256 != earlier.strSha256) {
        SayUsageError(KitSay(KitTranslate("RescueSend", "the packet file %1 (sha256 %2) is not the image of "
                                                        "the earlier run in '%3' (sha256 %4); expected the "
                                                        "same image to resume"),
                             {options.strFile, strSha256, options.strResumeFrom, earlier.strSha256}));
        return EXIT_USAGE;
    }
    std::vector<std::string> addresses, from;
    for (std::size_t i = 0; i < options.addresses.size(); ++i)
        if (!earlier.rescued.count(options.addresses[i])) {
            addresses.push_back(options.addresses[i]);
            from.push_back(options.addressFrom[i]);
        }
    const std::size_t nGiven = options.addresses.size();
    options.addresses = std::move(addresses);
    options.addressFrom = std::move(from);
    if (options.addresses.empty()) {
        KitPrintStd(EStdStream::Err, "rescue-send: %s\n",
                    KitSay(KitTranslate("RescueSend", "all %1 addresses were rescued in the earlier run "
                                                      "('%2'); nothing is left to send"),
                           {std::to_string(nGiven), options.strResumeFrom})
                        .c_str());
        return EXIT_RESCUED;
    }
    if (!options.bQuiet)
        KitPrintStd(
            EStdStream::Err, "rescue-send: %s\n",
            KitSay(KitTranslate("RescueSend", "resuming '%1': %2 of %3 addresses left, the others "
                                              "rescued"),
                   {options.strResumeFrom, std::to_string(options.addresses.size()), std::to_string(nGiven)})
                .c_str());
    return std::nullopt;
}

// --dry-run: what a run would check before its first connection, the image
// opened and its digest taken as for a run, said on standard output; nothing
// is contacted.
int DryRun(const SSendOptions& options, std::size_t nAtOnce, const SOpenFileLimit& limit, const CFile& image,
           const SRunImageOpen& opened)
{
    if (!opened.IsReady()) {
        KitPrintStd(EStdStream::Err, "rescue-send: %s\n", opened.why.strHuman.c_str());
        return opened.GetExit();
    }
    WarnIfNameChanges(options.strFile);
    const std::uint64_t nNeeded = BaseOpenFiles() + FILES_PER_TRANSFER * nAtOnce;
    const std::size_t nCount = options.addresses.size();
    const std::string strLine = KitSay(
        nCount == 1 ? KitTranslate("RescueSend", "dry run: %1 address, at most %2 at once (%3 of the %4 "
                                                 "open files allowed); %5: %6 bytes, sha256 %7; nothing "
                                                 "was contacted")
                    : KitTranslate("RescueSend", "dry run: %1 addresses, at most %2 at once (%3 of the %4 "
                                                 "open files allowed); %5: %6 bytes, sha256 %7; nothing "
                                                 "was contacted"),
        {std::to_string(nCount), std::to_string(nAtOnce), std::to_string(nNeeded),
         std::to_string(limit.nSoft), options.strFile, std::to_string(image.GetLength()), opened.strSha256});
    KitPrintStd(EStdStream::Out, "rescue-send: %s\n", strLine.c_str());
    return EXIT_RESCUED;
}

int RunSend(SSendOptions options, const SOpenFileLimit& limit)
{
    // Every MCU gets the bytes of this one open file, as they were when it was
    // opened, or no end message. A file that cannot be used fails every
    // address alike, before any MCU is contacted. Until the interrupts are
    // caught below, Ctrl-C ends a wait for the lock or a long digest at once.
    CFile image;
    const SRunImageOpen opened = OpenRunImage(options, image);
    const bool bImageReady = opened.IsReady();

    // A run whose image cannot be used fails every address alike, whatever an
    // earlier run rescued.
    if (!options.strResumeFrom.empty() && bImageReady)
        if (const auto nEnd = ResumeFrom(options, opened.strSha256))
            return *nEnd;

    const std::size_t nAtOnce =
        options.nParallel ? std::min(options.nParallel, options.addresses.size()) : options.addresses.size();
    if (const std::string strWhy = CheckOpenFiles(nAtOnce, limit); !strWhy.empty()) {
        SayUsageError(strWhy);
        return EXIT_USAGE;
    }
    if (options.bDryRun)
        return DryRun(options, nAtOnce, limit, image, opened);

    int nSignal = 0;
    bool bAbandoned = false;
    std::function<void(int)> onInterrupt;
    KitCatchInterrupts([&](int nCaught) { onInterrupt(nCaught); });

    if (bImageReady)
        WarnIfNameChanges(options.strFile);
    // The live board moves the cursor: where the terminal cannot (an older
    // Windows console), progress goes as plain lines instead.
    CSendReport report(options, KitUseTerminalControls(EStdStream::Err), KitTerminalColumns(EStdStream::Err),
                       KitTerminalRows(EStdStream::Err), image.GetLength());
    if (const std::string strWhy = report.Record().Open(); !strWhy.empty()) {
        SayUsageError(strWhy);
        return EXIT_USAGE;
    }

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
        jobs.push_back(std::make_unique<CSendJob>(options, image, i, report, onDone));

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
                EStdStream::Err, "rescue-send: %s\n",
                KitSay(nStuck == 1
                           ? KitTranslate("RescueSend", "%1 transfer did not stop within %2 s (stuck "
                                                        "reading the file?); ending without it")
                           : KitTranslate("RescueSend", "%1 transfers did not stop within %2 s (stuck "
                                                        "reading the file?); ending without them"),
                       {std::to_string(nStuck), std::to_string(INTERRUPT_GRACE_MS / 1000)})
                    .c_str());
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
        report.Stopping(QT_TRANSLATE_NOOP("RescueSend", "interrupted"));
        const SSendText text =
            SendText(nCaught == KIT_SIGNAL_BROKEN_PIPE
                         ? QT_TRANSLATE_NOOP("RescueSend", "interrupted (standard output closed)")
                     : nCaught == KIT_SIGNAL_HANGUP ? QT_TRANSLATE_NOOP("RescueSend", "interrupted (hung up)")
                                                    : QT_TRANSLATE_NOOP("RescueSend", "interrupted"));
        for (auto& pJob : jobs)
            pJob->Stop(EXIT_INTERRUPTED + nCaught, ESendReason::Interrupted, text);
        grace.start(INTERRUPT_GRACE_MS);
    };
    // Standard output's reader has gone (| head): the run stops as for a
    // signal, once the write that found it out has returned; the record goes
    // on in --json-file.
    QObject dispatch;
    report.Record().OnStdoutFailed([&] {
        QTimer::singleShot(0, &dispatch, [&] {
            if (nSignal == 0)
                onInterrupt(KIT_SIGNAL_BROKEN_PIPE);
        });
    });

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        queue.DropWaiting();
        report.Stopping(QT_TRANSLATE_NOOP("RescueSend", "deadline"));
        for (auto& pJob : jobs)
            pJob->Stop(EXIT_TIMEOUT, ESendReason::Deadline,
                       SendText(QT_TRANSLATE_NOOP("RescueSend", "Stopped by the deadline of %1 s."),
                                {options.deadline.strText}));
        // A sender stuck in a read must not hold the run past its bound either.
        grace.start(INTERRUPT_GRACE_MS);
    });
    KitWatchTerminalSize(EStdStream::Err, [&] {
        report.Resized(KitTerminalColumns(EStdStream::Err), KitTerminalRows(EStdStream::Err));
    });

    if (!bImageReady) {
        queue.DropWaiting();
        for (auto& pJob : jobs)
            pJob->Stop(opened.GetExit(), opened.eReason, opened.why);
    } else {
        report.RunStart(options.strFile, image.GetLength(), opened.strSha256);
        // A fleet's question at each verdict would hold every other transfer
        // while it waits, and the client socket asks at the verdict and closes
        // right after: the question is asked once, before anything runs.
        if (options.addresses.size() > 1 && options.reboot == ERebootChoice::Ask &&
            KitIsTerminal(EStdStream::In)) {
            options.reboot = report.AskFleetReboot() ? ERebootChoice::Yes : ERebootChoice::No;
            // A Ctrl-C that cut the question short is handled before anything starts.
            QCoreApplication::processEvents();
        }
        if (nSignal == 0)
            startWaiting();
    }
    if (options.deadline.duration.count() > 0)
        deadline.start(options.deadline.duration);

    QCoreApplication::exec();
    if (bAbandoned)
        sayAbandoned();

    std::vector<SSendOutcome> outcomes;
    for (const auto& pJob : jobs)
        outcomes.push_back(pJob->GetOutcome());
    report.SummaryLines(outcomes);
    // A reader that went away during the summary lost what it came for.
    if (nSignal == 0 && HasStdoutFailed())
        nSignal = KIT_SIGNAL_BROKEN_PIPE;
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
    report.SummaryTotals(outcomes, nExit);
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
    KitIgnoreBrokenPipe();
    KitHoldProgramMutex();
    KitUseExactStandardStreams();
    KitArmFaultsFromEnvironment();
    ShortenWatchForTests();
    // Raised before Qt opens anything, so that every descriptor counts against
    // the raised limit.
    const SOpenFileLimit limit = KitRaiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    // Its messages for people in the system's language, the command line's
    // errors among them; JSON and --help stay English.
    KitInstallTranslations();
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
        SayUsageError(command.strError);
        return EXIT_USAGE;
    case ESendAction::Run:
        break;
    }
    if (command.options.bScan)
        return RunScan(command.options, limit);
    return RunSend(command.options, limit);
}
