/*
 * Works out from the JSON records of earlier runs which addresses a resumed run can leave out.
 * ReadResumePlan parses each record through ReadEarlierRun and merges the results into one plan;
 * ApplyResumePlan then holds the plan against the hash of the packet file and shrinks the address
 * lists in place. These three return an empty string on success and otherwise the message to show.
 * CountCarried only counts matches, so on the same options it gives 0 once ApplyResumePlan has
 * succeeded.
 */
#include "ResumeRecord.h"

#include <algorithm>
#include <set>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "kit/ErrorText.h"
#include "kit/StdStreams.h"
#include "kit/Translation.h"

// Fills a local result and moves it into run only at the end, so run is untouched on an error. One
// malformed complete line refuses the whole record.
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
    std::set<std::string> seen;
    // The first event to name an address decides which run it is credited to; later ones are
    // dropped, and file order is kept.
    const auto add = [&](const std::string& strAddress, const std::string& strRun) {
        if (seen.insert(strAddress).second)
            earlier.rescued.push_back({strAddress, strRun});
    };
    qsizetype nStart = 0;
    for (unsigned nLine = 1; nStart < text.size(); ++nLine) {
        // With 10 bytes of text and the newline at 6, the line is bytes 0 to 5 and nStart becomes
        // 7; the next search gives -1, so the 3 bytes left over are not parsed.
        const qsizetype nEnd = text.indexOf('\n', nStart);
        if (nEnd < 0)
            break; // cut short as the run ended
        const QByteArray line = text.mid(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        // A blank line still advances nLine, so the number in an error matches the line in the
        // file.
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // Broken JSON yields a null document, so isObject refuses it together with arrays.
        if (!doc.isObject() || !doc.object().value("event").isString())
            return KitSay(KitTranslate("RescueSend",
                                       "'%1' line %2 is not an event of rescue-send's JSON record "
                                       "(expected one JSON object with an \"event\" per line, got "
                                       "'%3')"),
                          {strPath, std::to_string(nLine), line.left(60).toStdString()});
        const QJsonObject event = doc.object();
        const QString strEvent = event.value("event").toString();
        // Several start events may stand in one record as long as their hashes agree.
        if (strEvent == "start" && event.value("sha256").isString()) {
            const std::string strSha = event.value("sha256").toString().toStdString();
            if (!earlier.strSha256.empty() && earlier.strSha256 != strSha)
                return KitSay(KitTranslate("RescueSend", "'%1' holds runs of two images (sha256 %2 and %3); "
                                                         "expected the record of one run"),
                              {strPath, earlier.strSha256, strSha});
            earlier.strSha256 = strSha;
        } else if (strEvent == "start" && event.value("sha256").isNull()) {
            // Needs an explicit null: a missing key reads as undefined and sets nothing.
            earlier.bEndedUnstarted = true;
        } else if (strEvent == "end") {
            const SSendReasonRow* pReason = FindSendReason(event.value("reason").toString().toStdString());
            if (pReason && pReason->bResumeRescued)
                add(event.value("address").toString().toStdString(),
                    event.value("run").toString().toStdString());
        } else if (strEvent == "carried") {
            // Credits the run named in "from", not the one that wrote this line, so the origin
            // survives a chain of resumes.
            add(event.value("address").toString().toStdString(),
                event.value("from").toString().toStdString());
        }
    }
    run = std::move(earlier);
    return {};
}

// The plan is filled record by record, so after an error it may hold part of the data and must not
// be used.
std::string ReadResumePlan(const SSendOptions& options, SResumePlan& plan)
{
    std::set<std::string> seen;
    std::string strShaFrom;
    for (const std::string& strPath : options.resumeFrom) {
        SEarlierRun earlier;
        if (std::string strWhy = ReadEarlierRun(strPath, earlier); !strWhy.empty())
            return strWhy;
        // A run that ended before it knew its image rescued nothing: it has
        // nothing to carry and no image to agree with.
        if (earlier.strSha256.empty() && earlier.bEndedUnstarted && earlier.rescued.empty())
            continue;
        // An empty file also ends here, as does a record with rescued addresses but no hash.
        if (earlier.strSha256.empty())
            return KitSay(KitTranslate("RescueSend",
                                       "the earlier record '%1' has no image hash (no start event with a "
                                       "sha256); expected the record of a run that names its image, so "
                                       "that the same image is resumed"),
                          {strPath});
        // Records of two images would leave a fleet with two systems.
        if (!plan.strSha256.empty() && plan.strSha256 != earlier.strSha256)
            return KitSay(KitTranslate("RescueSend",
                                       "the earlier records '%1' (sha256 %2) and '%3' (sha256 %4) "
                                       "name two images; expected records of the same image"),
                          {strShaFrom, plan.strSha256, strPath, earlier.strSha256});
        plan.strSha256 = earlier.strSha256;
        strShaFrom = strPath;
        // If the first record carries A and B and the second B and C, the plan holds A and B from
        // the first and C from the second.
        for (SCarried& carried : earlier.rescued)
            if (seen.insert(carried.strAddress).second)
                plan.carried.push_back(std::move(carried));
    }
    plan.records = options.resumeFrom;
    return {};
}

// On a hash mismatch options stay as they were and nLeftOut is 0. A plan without a hash skips the
// check, and it carries nothing.
std::string ApplyResumePlan(SSendOptions& options, const SResumePlan& plan, const std::string& strSha256,
                            std::size_t& nLeftOut)
{
    nLeftOut = 0;
    if (!plan.strSha256.empty() && strSha256 != plan.strSha256)
        return KitSay(
            KitTranslate("RescueSend", "the packet file %1 (sha256 %2) is not the image of "
                                       "the earlier run in '%3' (sha256 %4); expected the "
                                       "same image to resume"),
            {options.strFile, strSha256, plan.records.empty() ? "" : plan.records.front(), plan.strSha256});
    std::set<std::string> rescued;
    for (const SCarried& carried : plan.carried)
        rescued.insert(carried.strAddress);
    std::vector<std::string> addresses, from;
    // Both lists are filtered by the same index, because addressFrom[i] belongs to addresses[i].
    for (std::size_t i = 0; i < options.addresses.size(); ++i)
        if (!rescued.count(options.addresses[i])) {
            addresses.push_back(options.addresses[i]);
            from.push_back(options.addressFrom[i]);
        }
    // Must come before the move: 5 addresses with 3 kept give 2.
    nLeftOut = options.addresses.size() - addresses.size();
    options.addresses = std::move(addresses);
    options.addressFrom = std::move(from);
    return {};
}

// Counts entries of options, not of the plan: an address listed twice counts twice, and a carried
// one not listed adds nothing.
std::size_t CountCarried(const SSendOptions& options, const SResumePlan& plan)
{
    std::set<std::string> rescued;
    for (const SCarried& carried : plan.carried)
        rescued.insert(carried.strAddress);
    return static_cast<std::size_t>(
        std::count_if(options.addresses.begin(), options.addresses.end(),
                      [&](const std::string& s) { return rescued.count(s) > 0; }));
}
