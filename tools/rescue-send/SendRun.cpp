#include "SendRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "FleetQueue.h"
#include "ResumeRecord.h"
#include "RunImage.h"
#include "SendJob.h"
#include "SendReport.h"
#include "kit/StdStreams.h"
#include "kit/Translation.h"
#include "kit/tool/Terminal.h"

namespace {
// How long an interrupt waits for the senders to stop. One stuck in a read of
// the file (a slow disk, a hung network file system) is left behind after it.
constexpr int INTERRUPT_GRACE_MS = 2000;

// One job per address over the run's one image, at most --parallel at once,
// and what stops them all: an interrupt, a closed standard output, the
// deadline.
class CFleetRun
{
public:
    CFleetRun(SSendOptions& options, const CFile& image, CSendReport& report)
        : m_options(options), m_report(report), m_queue(options.addresses.size(), options.nParallel)
    {
        for (std::size_t i = 0; i < options.addresses.size(); ++i)
            m_jobs.push_back(std::make_unique<CSendJob>(options, image, i, m_report,
                                                        [this](bool bStarted) { OnJobDone(bStarted); }));
        m_grace.setSingleShot(true);
        QObject::connect(&m_grace, &QTimer::timeout, [this] { Abandon(); });
        m_deadline.setSingleShot(true);
        QObject::connect(&m_deadline, &QTimer::timeout, [this] { OnDeadline(); });
        // Standard output's reader has gone (| head): the run stops as for a
        // signal, once the write that found it out has returned; the record
        // goes on in --json-file.
        m_report.Record().OnStdoutFailed([this] {
            QTimer::singleShot(0, &m_dispatch, [this] {
                if (m_nSignal == 0)
                    OnInterrupt(KIT_SIGNAL_BROKEN_PIPE);
            });
        });
        KitWatchTerminalSize(EStdStream::Err, [this] {
            m_report.Resized(KitTerminalColumns(EStdStream::Err), KitTerminalRows(EStdStream::Err));
        });
    }

    int Run(const SRunImageOpen& opened, std::uint64_t nImageSize);
    void OnInterrupt(int nCaught);

private:
    void StartWaiting()
    {
        while (const auto nRow = m_queue.TakeNext())
            m_jobs[*nRow]->Start();
    }
    void OnJobDone(bool bStarted)
    {
        if (bStarted)
            m_queue.Finished();
        if (++m_nDone == m_jobs.size())
            QCoreApplication::exit(0);
        else
            StartWaiting();
    }
    void OnDeadline();
    void Abandon()
    {
        m_bAbandoned = true;
        QCoreApplication::exit(0);
    }
    void SayAbandoned() const;
    int Finish();

    SSendOptions& m_options;
    CSendReport& m_report;
    std::vector<std::unique_ptr<CSendJob>> m_jobs;
    CFleetQueue m_queue;
    std::size_t m_nDone = 0;
    int m_nSignal = 0; // the first signal that stopped the run
    bool m_bAbandoned = false;
    QTimer m_grace;
    QTimer m_deadline;
    QObject m_dispatch;
};

int CFleetRun::Run(const SRunImageOpen& opened, std::uint64_t nImageSize)
{
    if (!opened.IsReady()) {
        m_queue.DropWaiting();
        for (auto& pJob : m_jobs)
            pJob->Stop(opened.eReason, opened.why);
    } else {
        m_report.RunStart(m_options.strFile, nImageSize, opened.strSha256);
        // A fleet's question at each verdict would hold every other transfer
        // while it waits, and the client socket asks at the verdict and closes
        // right after: the question is asked once, before anything runs.
        if (m_options.addresses.size() > 1 && m_options.reboot == ERebootChoice::Ask &&
            KitIsTerminal(EStdStream::In)) {
            m_options.reboot = m_report.AskFleetReboot() ? ERebootChoice::Yes : ERebootChoice::No;
            // A Ctrl-C that cut the question short is handled before anything starts.
            QCoreApplication::processEvents();
        }
        if (m_nSignal == 0)
            StartWaiting();
    }
    if (m_options.deadline.duration.count() > 0)
        m_deadline.start(m_options.deadline.duration);

    QCoreApplication::exec();
    if (m_bAbandoned)
        SayAbandoned();
    return Finish();
}

void CFleetRun::OnInterrupt(int nCaught)
{
    // A second interrupt does not wait for anything.
    if (m_nSignal != 0) {
        Abandon();
        return;
    }
    m_nSignal = nCaught;
    m_queue.DropWaiting();
    m_report.Stopping(QT_TRANSLATE_NOOP("RescueSend", "interrupted"));
    const SSendText text =
        SendText(nCaught == KIT_SIGNAL_BROKEN_PIPE
                     ? QT_TRANSLATE_NOOP("RescueSend", "interrupted (standard output closed)")
                 : nCaught == KIT_SIGNAL_HANGUP ? QT_TRANSLATE_NOOP("RescueSend", "interrupted (hung up)")
                                                : QT_TRANSLATE_NOOP("RescueSend", "interrupted"));
    for (auto& pJob : m_jobs)
        pJob->Stop(ESendReason::Interrupted, text, nCaught);
    m_grace.start(INTERRUPT_GRACE_MS);
}

void CFleetRun::OnDeadline()
{
    m_queue.DropWaiting();
    m_report.Stopping(QT_TRANSLATE_NOOP("RescueSend", "deadline"));
    for (auto& pJob : m_jobs)
        pJob->Stop(ESendReason::Deadline,
                   SendText(QT_TRANSLATE_NOOP("RescueSend", "Stopped by the deadline of %1 s."),
                            {m_options.deadline.strText}));
    // A sender stuck in a read must not hold the run past its bound either.
    m_grace.start(INTERRUPT_GRACE_MS);
}

void CFleetRun::SayAbandoned() const
{
    const auto nStuck =
        std::count_if(m_jobs.begin(), m_jobs.end(), [](const auto& pJob) { return !pJob->IsDone(); });
    if (nStuck > 0)
        KitPrintStd(EStdStream::Err, "rescue-send: %s\n",
                    KitSay(nStuck == 1
                               ? KitTranslate("RescueSend", "%1 transfer did not stop within %2 s (stuck "
                                                            "reading the file?); ending without it")
                               : KitTranslate("RescueSend", "%1 transfers did not stop within %2 s (stuck "
                                                            "reading the file?); ending without them"),
                           {std::to_string(nStuck), std::to_string(INTERRUPT_GRACE_MS / 1000)})
                        .c_str());
}

int CFleetRun::Finish()
{
    std::vector<SSendOutcome> outcomes;
    std::vector<ESendReason> reasons;
    for (const auto& pJob : m_jobs) {
        outcomes.push_back(pJob->GetOutcome());
        // One abandoned while its verdict was being handled has no reason yet.
        if (pJob->HasOutcome())
            reasons.push_back(pJob->GetOutcome().eReason);
    }
    m_report.SummaryLines(outcomes);
    // A reader that went away during the summary lost what it came for.
    if (m_nSignal == 0 && HasStdoutFailed())
        m_nSignal = KIT_SIGNAL_BROKEN_PIPE;
    const int nExit = SendRunExit(reasons, m_nSignal);
    m_report.SummaryTotals(outcomes, nExit);
    if (m_bAbandoned) {
        // A sender that did not stop still uses its client socket, whose
        // destruction would wait for it: end the process without destroying
        // anything. The summary is out; the kernel closes every connection.
        std::fflush(nullptr);
        std::_Exit(nExit);
    }
    return nExit;
}
} // namespace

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

    // Caught from here on, and handled in the event loop, which first runs once
    // the fleet below can take them; the handler outlives the run.
    const auto pFleet = std::make_shared<CFleetRun*>(nullptr);
    KitCatchInterrupts([pFleet](int nCaught) {
        if (*pFleet)
            (*pFleet)->OnInterrupt(nCaught);
    });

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
    CFleetRun fleet(options, image, report);
    *pFleet = &fleet;
    const int nExit = fleet.Run(opened, image.GetLength());
    *pFleet = nullptr;
    return nExit;
}
