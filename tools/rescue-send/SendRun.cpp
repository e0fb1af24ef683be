#include "SendRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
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
// How often a run waiting for its record looks whether the other run let go.
constexpr std::chrono::milliseconds RECORD_LOCK_RETRY{50};

// One job per address over the run's one image, at most --parallel at once,
// and what stops them all: an interrupt, a closed standard output, the
// deadline.
class CFleetRun
{
public:
    CFleetRun(SSendOptions& options, const CFile& image, CImageRecheck& recheck, CSendReport& report)
        : m_options(options), m_report(report), m_queue(options.addresses.size(), options.nParallel)
    {
        for (std::size_t i = 0; i < options.addresses.size(); ++i)
            m_jobs.push_back(std::make_unique<CSendJob>(options, image, recheck, i, m_report,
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

    // carried: what earlier records rescued, carried into this run's record.
    // nEarlySignal: a signal that came before the run could start (0: none).
    int Run(const SRunImageOpen& opened, std::uint64_t nImageSize, const std::vector<SCarried>& carried,
            int nEarlySignal);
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

int CFleetRun::Run(const SRunImageOpen& opened, std::uint64_t nImageSize,
                   const std::vector<SCarried>& carried, int nEarlySignal)
{
    // Start is the record's first line whatever follows; its sha256 is null
    // when the run ended before it knew its image. A mismatch is a digest
    // taken: the record says what was expected, and where that came from.
    m_report.RunStart(m_options.strFile, nImageSize,
                      opened.IsReady() || opened.eReason == ESendReason::ChecksumMismatch ? opened.strSha256
                                                                                          : std::string(),
                      opened.strExpectedSha256, opened.strExpectedFrom);
    for (const SCarried& one : carried)
        m_report.Carried(one.strAddress, one.strRun);
    if (nEarlySignal != 0) {
        OnInterrupt(nEarlySignal);
    } else if (!opened.IsReady()) {
        m_queue.DropWaiting();
        for (auto& pJob : m_jobs)
            pJob->Stop(opened.eReason, opened.why);
    } else {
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
    if (m_options.deadline.duration.count() > 0 && nEarlySignal == 0)
        m_deadline.start(m_options.deadline.duration);

    // A run resumed with nothing left has no job to end it.
    if (!m_jobs.empty())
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
    const bool bRecordIncomplete = m_report.Record().HasFileFailed();
    const int nExit = SendRunExit(reasons, m_nSignal, bRecordIncomplete);
    std::string strNote;
    if (m_nSignal != 0 && std::none_of(reasons.begin(), reasons.end(), IsCutBySignal))
        strNote = m_nSignal == KIT_SIGNAL_BROKEN_PIPE
                      ? KitTranslate("RescueSend", "standard output closed after every address had ended")
                      : KitTranslate("RescueSend", "the signal came after every address had ended");
    if (bRecordIncomplete)
        strNote += (strNote.empty() ? "" : "; ") + m_report.Record().FileFailureNote();
    m_report.SummaryTotals(outcomes, nExit, strNote);
    if (m_bAbandoned) {
        // A sender that did not stop still uses its client socket, whose
        // destruction would wait for it: end the process without destroying
        // anything. The summary is out; the kernel closes every connection.
        std::fflush(nullptr);
        std::_Exit(nExit);
    }
    return nExit;
}

// Opens and locks the run's record before anything waits, and empties it only
// then; waits for another run that writes it up to --wait-lock. Nothing when
// the run goes on; otherwise the status to end with, its reason said.
std::optional<int> OpenRecord(const SSendOptions& options, CJsonRecord& record,
                              const std::function<bool()>& stopped)
{
    std::string strWhy;
    CJsonRecord::EOpen eOpen = record.Open(strWhy);
    const auto tGiveUp = std::chrono::steady_clock::now() + options.waitLock.duration;
    bool bSaidWaiting = false;
    while (eOpen == CJsonRecord::EOpen::Busy && std::chrono::steady_clock::now() < tGiveUp) {
        if (!bSaidWaiting && !options.bQuiet) {
            KitPrintStd(EStdStream::Err, "rescue-send: %s\n",
                        KitSay(KitTranslate("RescueSend", "the JSON record '%1' is being written by another "
                                                          "run; waiting up to %2 s for it"),
                               {options.strJsonFile, options.waitLock.strText})
                            .c_str());
            std::fflush(stderr);
            bSaidWaiting = true;
        }
        ServeEventsFor(RECORD_LOCK_RETRY, stopped);
        if (stopped())
            return std::nullopt;
        eOpen = record.RetryLock(strWhy);
    }
    if (eOpen == CJsonRecord::EOpen::Ready)
        return std::nullopt;
    SayUsageError(strWhy);
    return EXIT_USAGE;
}

void SayResumed(const SSendOptions& options, const SResumePlan& resume, std::size_t nGiven)
{
    if (options.addresses.empty())
        KitPrintStd(EStdStream::Err, "rescue-send: %s\n",
                    KitSay(KitTranslate("RescueSend", "all %1 addresses were rescued in the earlier run "
                                                      "('%2'); nothing is left to send"),
                           {std::to_string(nGiven), resume.records.back()})
                        .c_str());
    else if (!options.bQuiet)
        KitPrintStd(
            EStdStream::Err, "rescue-send: %s\n",
            KitSay(KitTranslate("RescueSend", "resuming '%1': %2 of %3 addresses left, the others "
                                              "rescued"),
                   {resume.records.back(), std::to_string(options.addresses.size()), std::to_string(nGiven)})
                .c_str());
}

// A run that ends after its record was emptied but before any address
// started (the image is not the earlier runs', the fleet does not fit) says
// so there too.
int EndBeforeTheRun(CSendReport& report, const SSendOptions& options, const std::string& strSha256,
                    std::uint64_t nSize, const std::string& strWhy, int nExit)
{
    SayUsageError(strWhy);
    report.RunStart(options.strFile, nSize, strSha256, std::string(), std::string());
    report.SummaryTotals({}, nExit, {}, strWhy);
    return nExit;
}
} // namespace

int RunSend(SSendOptions options, const SOpenFileLimit& limit)
{
    // What earlier runs rescued is read before this run's record, which may
    // be the next link of their chain, is touched.
    SResumePlan resume;
    if (const std::string strWhy = ReadResumePlan(options, resume); !strWhy.empty()) {
        SayUsageError(strWhy);
        return EXIT_USAGE;
    }

    // A fleet the open-file limit cannot hold is refused before anything is
    // touched; a dry run says so in its record instead.
    const auto atOnce = [&options](std::size_t nCount) {
        return options.nParallel ? std::min(options.nParallel, nCount) : nCount;
    };
    if (!options.bDryRun)
        if (const std::string strWhy =
                CheckOpenFiles(atOnce(options.addresses.size() - CountCarried(options, resume)), limit);
            !strWhy.empty()) {
            SayUsageError(strWhy);
            return EXIT_USAGE;
        }

    // Caught from here on, so that a wait for a lock or a long digest ends on
    // a signal with the record saying so; handled in the event loop, which
    // the waits and the digest serve. The handler outlives the run.
    const auto pFleet = std::make_shared<CFleetRun*>(nullptr);
    const auto pnEarlySignal = std::make_shared<int>(0);
    KitCatchInterrupts([pFleet, pnEarlySignal](int nCaught) {
        if (*pFleet)
            (*pFleet)->OnInterrupt(nCaught);
        else if (*pnEarlySignal == 0)
            *pnEarlySignal = nCaught;
    });
    const std::function<bool()> stopped = [pnEarlySignal] { return *pnEarlySignal != 0; };

    // The record exists, locked, before anything waits, so that whatever ends
    // the run from here on is in it.
    CJsonRecord record(options.bJson, options.strJsonFile);
    if (const auto nEnd = OpenRecord(options, record, stopped))
        return *nEnd;
    // Stopped while another run held the record: this run has none to write.
    if (*pnEarlySignal != 0)
        return EXIT_INTERRUPTED + *pnEarlySignal;

    // Every MCU gets the bytes of this one open file, as they were when it was
    // opened, or no end message. A file that cannot be used fails every
    // address alike, before any MCU is contacted, whatever an earlier run
    // rescued.
    CFile image;
    const SRunImageOpen opened = OpenRunImage(options, image, stopped);
    const bool bImageReady = opened.IsReady();
    const std::size_t nGiven = options.addresses.size();
    std::size_t nLeftOut = 0;
    std::string strResumeWhy;
    if (!options.resumeFrom.empty() && bImageReady)
        strResumeWhy = ApplyResumePlan(options, resume, opened.strSha256, nLeftOut);

    const std::size_t nAtOnce = atOnce(options.addresses.size());
    const std::string strOpenFilesWhy = CheckOpenFiles(nAtOnce, limit);
    if (!options.resumeFrom.empty() && bImageReady && strResumeWhy.empty())
        SayResumed(options, resume, nGiven);
    if (options.bDryRun)
        return DryRun(options,
                      {nAtOnce, &resume.carried, nLeftOut, strOpenFilesWhy, strResumeWhy, *pnEarlySignal},
                      limit, image, opened, record);

    // The live board moves the cursor: where the terminal cannot (an older
    // Windows console), progress goes as plain lines instead.
    CSendReport report(options, record, KitUseTerminalControls(EStdStream::Err) && !options.addresses.empty(),
                       KitTerminalColumns(EStdStream::Err), KitTerminalRows(EStdStream::Err),
                       image.GetLength());
    if (!strResumeWhy.empty())
        return EndBeforeTheRun(report, options, opened.strSha256, image.GetLength(), strResumeWhy,
                               EXIT_USAGE);
    if (bImageReady)
        WarnIfNameChanges(options.strFile);
    // A moved stamp is judged once for the whole run, against its digest.
    CImageRecheck recheck(image, options.strFile);
    recheck.SetDigest(opened.strSha256);
    CFleetRun fleet(options, image, recheck, report);
    *pFleet = &fleet;
    const int nExit = fleet.Run(opened, image.GetLength(), resume.carried, *pnEarlySignal);
    *pFleet = nullptr;
    return nExit;
}
