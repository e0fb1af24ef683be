// rescue-send: rescue one or more MCUs from a terminal, a script or a test rig,
// with the dialog's own client socket and sender.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QCoreApplication>

#include "SendJob.h"
#include "SendOptions.h"
#include "SendReport.h"
#include "Version.h"
#include "kit/ErrorText.h"
#include "kit/File.h"
#include "kit/tool/Terminal.h"

namespace {
int RunSend(const SSendOptions& options, int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CSendReport report(options, KitIsTerminal(EStdStream::Err), KitTerminalColumns(EStdStream::Err));

    // Every MCU gets the same file: the transfers of this process share its lock,
    // while other programs still find it locked.
    CFile::ShareLocksInProcess();

    std::vector<std::unique_ptr<CSendJob>> jobs;
    const auto onDone = [&jobs] {
        if (std::all_of(jobs.begin(), jobs.end(), [](const auto& pJob) { return pJob->IsDone(); }))
            QCoreApplication::exit(0);
    };
    for (std::size_t i = 0; i < options.addresses.size(); ++i)
        jobs.push_back(std::make_unique<CSendJob>(options, i, report, onDone));

    // A file that cannot be opened fails every address alike, before any MCU is
    // contacted. It is not kept open: each client socket opens it on connect.
    CFile file;
    if (!file.OpenReadExclusive(options.strFile)) {
        const std::string strWhy =
            "Cannot open the file " + options.strFile + " (" + GetSystemErrorText(file.GetLastError()) + ")";
        for (auto& pJob : jobs)
            pJob->Stop(EXIT_FILE, strWhy);
    } else {
        file.Close();
        for (auto& pJob : jobs)
            pJob->Start();
    }

    int nSignal = 0;
    KitCatchInterrupts([&](int nCaught) {
        if (nSignal == 0)
            nSignal = nCaught;
        for (auto& pJob : jobs)
            pJob->Stop(EXIT_INTERRUPTED + nCaught, "interrupted");
    });

    app.exec();

    std::vector<SSendOutcome> outcomes;
    for (const auto& pJob : jobs)
        outcomes.push_back(pJob->GetOutcome());
    report.Summary(outcomes);
    if (nSignal != 0)
        return EXIT_INTERRUPTED + nSignal;
    for (const auto& outcome : outcomes)
        if (outcome.nExit != EXIT_RESCUED)
            return outcome.nExit;
    return EXIT_RESCUED;
}
} // namespace

int main(int argc, char** argv)
{
    const SSendCommand command = ParseSendCommand(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.action) {
    case ESendAction::Help:
        std::fputs(SendUsageText(), stdout);
        return 0;
    case ESendAction::Version:
        std::printf("rescue-send %s\n", RESCUE_VERSION);
        return 0;
    case ESendAction::BadUsage:
        std::fprintf(stderr, "rescue-send: %s\nTry 'rescue-send --help'.\n", command.strError.c_str());
        return EXIT_USAGE;
    case ESendAction::Run:
        break;
    }
    return RunSend(command.options, argc, argv);
}
