#include "ResumeRecord.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "kit/ErrorText.h"
#include "kit/StdStreams.h"
#include "kit/Translation.h"

std::string ReadEarlierRun(const std::string& strPath, SEarlierRun& run)
{
    QFile file(QString::fromUtf8(strPath.data(), static_cast<qsizetype>(strPath.size())));
    if (!file.open(QIODevice::ReadOnly))
        return KitSay(KitTranslate("RescueSend",
                                   "cannot read the earlier run's record '%1' (%2; expected the "
                                   "file of an earlier run's --json-file)"),
                      {strPath, KitAsClause(file.errorString().toStdString())});
    const QByteArray text = file.readAll();
    SEarlierRun earlier;
    qsizetype nStart = 0;
    for (unsigned nLine = 1; nStart < text.size(); ++nLine) {
        const qsizetype nEnd = text.indexOf('\n', nStart);
        if (nEnd < 0)
            break; // cut short as the run ended
        const QByteArray line = text.mid(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (!doc.isObject() || !doc.object().value("event").isString())
            return KitSay(KitTranslate("RescueSend",
                                       "'%1' line %2 is not an event of rescue-send's JSON record "
                                       "(expected one JSON object with an \"event\" per line, got "
                                       "'%3')"),
                          {strPath, std::to_string(nLine), line.left(60).toStdString()});
        const QJsonObject event = doc.object();
        const QString strEvent = event.value("event").toString();
        if (strEvent == "start" && event.value("sha256").isString()) {
            const std::string strSha = event.value("sha256").toString().toStdString();
            if (!earlier.strSha256.empty() && earlier.strSha256 != strSha)
                return KitSay(KitTranslate("RescueSend", "'%1' holds runs of two images (sha256 %2 and %3); "
                                                         "expected the record of one run"),
                              {strPath, earlier.strSha256, strSha});
            earlier.strSha256 = strSha;
        } else if (strEvent == "end") {
            const SSendReasonRow* pReason = FindSendReason(event.value("reason").toString().toStdString());
            if (pReason && pReason->bResumeRescued)
                earlier.rescued.insert(event.value("address").toString().toStdString());
        }
    }
    run = std::move(earlier);
    return {};
}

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
