#include "RunImage.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>
#include <QtGlobal>

#include "kit/CodePage.h"
#include "kit/ErrorText.h"
#include "kit/File.h"
#include "kit/KitTypes.h"
#include "kit/Sha256.h"
#include "kit/StdStreams.h"
#include "kit/Translation.h"
#include "transfer/AnnouncedName.h"
#include "transfer/ImageRecheck.h"
#include "transfer/PublishedChecksum.h"

namespace {
// A holder is looked for this often while the run waits: a person's edit or
// another tool's run ends on no signal the tool could wait for.
constexpr std::chrono::milliseconds LOCK_RETRY{50};
// The digest's reads: large enough that their count does not matter beside
// the hashing (the fault tests count on a 1 MiB image being one read).
constexpr std::size_t DIGEST_BLOCK = 1u << 20;
// Sha256Of's own error: the system would not compute the digest.
constexpr int DIGEST_FAILED = -1;
// A signal stopped the digest.
constexpr int DIGEST_STOPPED = -2;
// What one transfer holds open while it runs: its connection; every transfer
// reads the run's one open packet file (measured: docs/benchmarks.md).
constexpr std::uint64_t FILES_PER_TRANSFER = 1;
// The run's packet file, and room for what the platform opens lazily (name
// lookups, the terminal).
constexpr std::uint64_t FILES_SPARE = 8;

std::uint64_t BaseOpenFiles()
{
    const int nOpen = KitCountOpenFiles();
    return (nOpen > 0 ? static_cast<std::uint64_t>(nOpen) : 16) + FILES_SPARE;
}

SSendText CannotOpen(const SSendOptions& options, int nError, const SFileHolder& holder)
{
    const SSendText holderText = HolderText(holder);
    if (holderText.strEnglish.empty())
        return SendText(QT_TRANSLATE_NOOP("RescueSend", "Cannot open the file %1 (%2)"),
                        {options.strFile, GetSystemErrorClause(nError)});
    SSendText why = SendText(QT_TRANSLATE_NOOP("RescueSend", "Cannot open the file %1 (%2): %3"),
                             {options.strFile, GetSystemErrorClause(nError), holderText.strEnglish});
    why.strHuman = KitSay(KitTranslate("RescueSend", "Cannot open the file %1 (%2): %3"),
                          {options.strFile, GetSystemErrorClause(nError), holderText.strHuman});
    return why;
}

// The image's bytes up to its size at open; "" with nError set when it could
// not be read, or with ERROR_FILE_CHANGED when it came up short.
std::string Sha256Of(const CFile& image, int& nError, const std::function<bool()>& stopped);

// What the operator expects of the image, or what is published beside it.
SPublishedChecksum ExpectedChecksum(const SSendOptions& options)
{
    if (!options.strExpectSha256.empty()) {
        SPublishedChecksum given;
        given.digests = {options.strExpectSha256};
        given.strSource = "--expect-sha256";
        return given;
    }
    if (!options.strExpectSha256File.empty())
        return ReadChecksumFile(options.strExpectSha256File, options.strFile);
    if (options.bNoPublishedChecksum)
        return {};
    return FindPublishedChecksum(options.strFile);
}

SSendText UnreadableText(const SPublishedChecksum& published, const std::string& strFile)
{
    switch (published.eWhy) {
    case EChecksumUnreadable::Missing:
        return SendText(QT_TRANSLATE_NOOP("RescueSend",
                                          "The checksum file %1 does not exist; nothing was sent "
                                          "(checksum-mismatch)"),
                        {published.strUnreadable});
    case EChecksumUnreadable::CannotRead:
        return SendText(QT_TRANSLATE_NOOP("RescueSend",
                                          "The checksum file %1 cannot be read or is over 1 MiB; "
                                          "nothing was sent (checksum-mismatch)"),
                        {published.strUnreadable});
    case EChecksumUnreadable::NoDigest:
        break;
    }
    return SendText(QT_TRANSLATE_NOOP("RescueSend",
                                      "The checksum file %1 holds no SHA-256 of %2; nothing was "
                                      "sent (checksum-mismatch)"),
                    {published.strUnreadable, std::string(FileNameFromPath(strFile))});
}

// Holds the image's digest to what is expected of it.
void CheckExpected(const SSendOptions& options, SRunImageOpen& result)
{
    const SPublishedChecksum expected = ExpectedChecksum(options);
    if (!expected.IsPublished())
        return;
    if (!expected.strUnreadable.empty()) {
        result.strExpectedFrom = expected.strSource;
        result.eReason = ESendReason::ChecksumMismatch;
        result.why = UnreadableText(expected, options.strFile);
        return;
    }
    result.strExpectedFrom = expected.strSource;
    result.strExpectedSha256 = expected.digests.front();
    const SChecksumVerdict verdict = CheckPublished(expected, result.strSha256);
    if (verdict.bMatch)
        return;
    result.strExpectedSha256 = verdict.strExpected;
    result.eReason = ESendReason::ChecksumMismatch;
    result.why =
        SendText(QT_TRANSLATE_NOOP("RescueSend", "The file %1 has the SHA-256 %2, but %3 expects %4; "
                                                 "nothing was sent (checksum-mismatch)"),
                 {options.strFile, result.strSha256, expected.strSource, verdict.strExpected});
}

std::string Sha256Of(const CFile& image, int& nError, const std::function<bool()>& stopped)
{
    CSha256 hash;
    const auto pBlock = std::make_unique_for_overwrite<char[]>(DIGEST_BLOCK);
    const std::uint64_t nSize = image.GetLength();
    for (std::uint64_t nPos = 0; nPos < nSize;) {
        const auto nAsk = static_cast<std::size_t>(std::min<std::uint64_t>(DIGEST_BLOCK, nSize - nPos));
        std::size_t nRead = 0;
        if ((nError = image.ReadAt(nPos, pBlock.get(), nAsk, nRead)) != 0)
            return {};
        if (nRead == 0) {
            nError = ERROR_FILE_CHANGED;
            return {};
        }
        hash.Add(pBlock.get(), nRead);
        nPos += nRead;
        // A large image takes seconds: a signal is served between blocks.
        QCoreApplication::processEvents();
        if (stopped()) {
            nError = DIGEST_STOPPED;
            return {};
        }
    }
    std::string strDigest = hash.HexDigest();
    nError = strDigest.empty() ? DIGEST_FAILED : 0;
    return strDigest;
}
} // namespace

SSendText ImageChangedText(const std::string& strFile)
{
    return SendText(
        QT_TRANSLATE_NOOP("RescueSend",
                          "The file %1 changed during the run (image-changed); no end message was sent."),
        {strFile});
}

SSendText HolderText(const SFileHolder& holder)
{
    if (holder.nPid <= 0)
        return {};
    if (holder.strName.empty())
        return SendText(QT_TRANSLATE_NOOP("RescueSend", "held by a process (pid %1)"),
                        {std::to_string(holder.nPid)});
    return SendText(QT_TRANSLATE_NOOP("RescueSend", "held by %1 (pid %2)"),
                    {holder.strName, std::to_string(holder.nPid)});
}

void ServeEventsFor(std::chrono::milliseconds wait, const std::function<bool()>& stopped)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(wait);
    // The signal's handler runs in this loop; it is looked at each time round.
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (stopped())
            loop.quit();
    });
    check.start(10);
    loop.exec();
}

SRunImageOpen OpenRunImage(const SSendOptions& options, CFile& image, const std::function<bool()>& stopped)
{
    SRunImageOpen result;
    const auto notStarted = [&] {
        result.eReason = ESendReason::NotStarted;
        result.why = SendText(QT_TRANSLATE_NOOP("RescueSend", "not started: %1"),
                              {SendText(QT_TRANSLATE_NOOP("RescueSend", "interrupted")).strEnglish});
        return result;
    };
    const auto tGiveUp = std::chrono::steady_clock::now() + options.waitLock.duration;
    bool bSaidWaiting = false;
    while (!image.OpenReadShared(options.strFile)) {
        const int nError = image.GetLastError();
        const SFileHolder holder =
            nError == ERROR_SHARING_VIOLATION ? CFile::FindHolder(options.strFile) : SFileHolder{};
        if (nError != ERROR_SHARING_VIOLATION || std::chrono::steady_clock::now() >= tGiveUp) {
            result.eReason = ESendReason::FileOpenFailed;
            result.why = CannotOpen(options, nError, holder);
            return result;
        }
        if (!bSaidWaiting && !options.bQuiet) {
            const std::string strHolder = HolderText(holder).strHuman;
            const std::string strLine =
                strHolder.empty()
                    ? KitSay(KitTranslate("RescueSend", "%1 is in use; waiting up to %2 s for it"),
                             {options.strFile, options.waitLock.strText})
                    : KitSay(KitTranslate("RescueSend", "%1 is in use, %2; waiting up to %3 s for it"),
                             {options.strFile, strHolder, options.waitLock.strText});
            KitPrintStd(EStdStream::Err, "rescue-send: %s\n", strLine.c_str());
            // Said now, not at exit: a stream to a pipe may hold it back on Windows.
            std::fflush(stderr);
        }
        bSaidWaiting = true;
        ServeEventsFor(LOCK_RETRY, stopped);
        if (stopped())
            return notStarted();
    }
    if (image.GetLength() == 0 && !options.bAllowEmpty) {
        result.eReason = ESendReason::FileOpenFailed;
        result.why =
            SendText(QT_TRANSLATE_NOOP("RescueSend", "The file %1 is empty; an MCU would take 0 bytes "
                                                     "as a complete image (--allow-empty sends it)"),
                     {options.strFile});
        return result;
    }
    int nError = 0;
    result.strSha256 = Sha256Of(image, nError, stopped);
    if (nError == DIGEST_STOPPED) {
        result.strSha256.clear();
        return notStarted();
    }
    if (nError == ERROR_FILE_CHANGED) {
        result.eReason = ESendReason::ImageChanged;
        result.why = ImageChangedText(options.strFile);
    } else if (nError == CImageRecheck::HASH_FAILED) {
        result.eReason = ESendReason::FileReadFailed;
        result.why =
            SendText(QT_TRANSLATE_NOOP("RescueSend",
                                       "Cannot take the SHA-256 of the file %1: the system's hash failed"),
                     {options.strFile});
    } else if (nError != 0) {
        result.eReason = ESendReason::FileReadFailed;
        result.why = SendText(QT_TRANSLATE_NOOP("RescueSend", "Cannot read the file %1: %2"),
                              {options.strFile, GetSystemErrorText(nError)});
    } else {
        CheckExpected(options, result);
    }
    return result;
}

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

void WarnIfNameChanges(const std::string& strFile)
{
    const SAnnouncedName name = AnnouncedName(strFile);
    if (!name.IsChanged())
        return;
    std::string strWhy;
    if (name.bOpenedAs)
        strWhy = KitSay(KitTranslate("RescueSend", "the system opens '%1' as '%2'"),
                        {std::string(FileNameFromPath(strFile)),
                         std::string(FileNameFromPath(KitPathAsOpened(strFile)))});
    if (name.bReplaced)
        strWhy +=
            std::string(strWhy.empty() ? "" : "; ") +
            KitSay(KitTranslate("RescueSend", "the system's code page, %1, has no character for some of %2"),
                   {std::to_string(KitCodePageNumber()), std::string(FileNameFromPath(strFile))});
    if (name.bCut)
        strWhy += std::string(strWhy.empty() ? "" : "; ") +
                  KitTranslate("RescueSend", "a name goes out as 127 bytes at most");
    KitPrintStd(
        EStdStream::Err, "rescue-send: %s\n",
        KitSay(KitTranslate("RescueSend", "warning: %1 (%2)"), {AnnouncedNameNote(name), strWhy}).c_str());
}

int DryRun(const SSendOptions& options, const SDryRunPlan& plan, const SOpenFileLimit& limit,
           const CFile& image, const SRunImageOpen& opened, CJsonRecord& record)
{
    // With --json standard output carries only the events.
    const EStdStream say = options.bJson ? EStdStream::Err : EStdStream::Out;
    const auto file =
        QString::fromUtf8(options.strFile.data(), static_cast<qsizetype>(options.strFile.size()));
    QJsonObject start{{"file", file},
                      {"size", static_cast<qint64>(image.GetLength())},
                      {"sha256", opened.IsReady() ? QJsonValue(QString::fromLatin1(opened.strSha256.c_str()))
                                                  : QJsonValue(QJsonValue::Null)},
                      {"dry_run", true}};
    if (!opened.strExpectedFrom.empty()) {
        start.insert("expected_sha256", QString::fromLatin1(opened.strExpectedSha256.c_str()));
        start.insert("expected_from",
                     QString::fromUtf8(opened.strExpectedFrom.data(),
                                       static_cast<qsizetype>(opened.strExpectedFrom.size())));
    }
    record.Write("start", std::move(start));
    std::size_t nCarried = 0;
    if (plan.pCarried)
        for (const SCarried& carried : *plan.pCarried) {
            record.Write("carried", {{"address", QString::fromStdString(carried.strAddress)},
                                     {"from", QString::fromStdString(carried.strRun)}});
            ++nCarried;
        }
    const std::uint64_t nNeeded = BaseOpenFiles() + FILES_PER_TRANSFER * plan.nAtOnce;
    int nExit = EXIT_RESCUED;
    std::string strWhy;
    if (!opened.IsReady()) {
        KitPrintStd(EStdStream::Err, "rescue-send: %s\n", opened.why.strHuman.c_str());
        strWhy = opened.why.strEnglish;
        nExit = plan.nSignal != 0 ? EXIT_INTERRUPTED + plan.nSignal : opened.GetExit();
    } else if (!plan.strResumeWhy.empty()) {
        SayUsageError(plan.strResumeWhy);
        strWhy = plan.strResumeWhy;
        nExit = EXIT_USAGE;
    } else {
        for (const std::string& strAddress : options.addresses)
            record.Write("planned", {{"address", QString::fromStdString(strAddress)}});
        record.Write("open_files", {{"at_once", static_cast<qint64>(plan.nAtOnce)},
                                    {"needed", static_cast<qint64>(nNeeded)},
                                    {"allowed", static_cast<qint64>(limit.nSoft)},
                                    {"fits", plan.strOpenFilesWhy.empty()}});
        if (!plan.strOpenFilesWhy.empty()) {
            SayUsageError(plan.strOpenFilesWhy);
            strWhy = plan.strOpenFilesWhy;
            nExit = EXIT_USAGE;
        }
    }
    if (nExit == EXIT_RESCUED) {
        WarnIfNameChanges(options.strFile);
        const std::size_t nCount = options.addresses.size();
        const std::string strLine =
            KitSay(nCount == 1
                       ? KitTranslate("RescueSend", "dry run: %1 address, at most %2 at once (%3 of the %4 "
                                                    "open files allowed); %5: %6 bytes, sha256 %7; nothing "
                                                    "was contacted")
                       : KitTranslate("RescueSend", "dry run: %1 addresses, at most %2 at once (%3 of the %4 "
                                                    "open files allowed); %5: %6 bytes, sha256 %7; nothing "
                                                    "was contacted"),
                   {std::to_string(nCount), std::to_string(plan.nAtOnce), std::to_string(nNeeded),
                    std::to_string(limit.nSoft), options.strFile, std::to_string(image.GetLength()),
                    opened.strSha256});
        KitPrintStd(say, "rescue-send: %s\n", strLine.c_str());
        if (!opened.strExpectedFrom.empty())
            KitPrintStd(say, "rescue-send: %s\n",
                        KitSay(KitTranslate("RescueSend", "%1 matches the SHA-256 expected by %2"),
                               {options.strFile, opened.strExpectedFrom})
                            .c_str());
    }
    const bool bPlanned = nExit == EXIT_RESCUED || !plan.strOpenFilesWhy.empty();
    const std::size_t nPlanned = bPlanned ? options.addresses.size() : 0;
    record.Write("summary",
                 {{"planned", static_cast<qint64>(nPlanned)},
                  {"skipped", static_cast<qint64>(plan.nSkipped)},
                  {"carried", static_cast<qint64>(nCarried)},
                  {"exit", record.HasFileFailed() && nExit == EXIT_RESCUED ? int(EXIT_RECORD) : nExit},
                  {"message", QString::fromUtf8(strWhy.data(), static_cast<qsizetype>(strWhy.size()))}});
    if (record.HasFileFailed() && nExit == EXIT_RESCUED)
        return EXIT_RECORD;
    return nExit;
}
