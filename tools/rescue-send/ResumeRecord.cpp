#include "ResumeRecord.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "kit/Translation.h"

std::string ReadEarlierRun(const std::string& strPath, SEarlierRun& run)
{
    QFile file(QString::fromUtf8(strPath.data(), static_cast<qsizetype>(strPath.size())));
    if (!file.open(QIODevice::ReadOnly))
        return KitSay(KitTranslate("RescueSend",
                                   "cannot read the earlier run's record '%1' (%2; expected the "
                                   "file of an earlier run's --json-file)"),
                      {strPath, file.errorString().toStdString()});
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
        } else if (strEvent == "end" && event.value("reason").toString() == "rescued") {
            earlier.rescued.insert(event.value("address").toString().toStdString());
        }
    }
    run = std::move(earlier);
    return {};
}
