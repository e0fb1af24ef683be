#include "ResumeRecord.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

std::string ReadEarlierRun(const std::string& strPath, SEarlierRun& run)
{
    QFile file(QString::fromUtf8(strPath.data(), static_cast<qsizetype>(strPath.size())));
    if (!file.open(QIODevice::ReadOnly))
        return "cannot read the earlier run's record '" + strPath + "' (" + file.errorString().toStdString() +
               "; expected the file of an earlier run's --json-file)";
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
            return "'" + strPath + "' line " + std::to_string(nLine) +
                   " is not an event of rescue-send's JSON record (expected one JSON object with an "
                   "\"event\" "
                   "per line, got '" +
                   line.left(60).toStdString() + "')";
        const QJsonObject event = doc.object();
        const QString strEvent = event.value("event").toString();
        if (strEvent == "start" && event.value("sha256").isString()) {
            const std::string strSha = event.value("sha256").toString().toStdString();
            if (!earlier.strSha256.empty() && earlier.strSha256 != strSha)
                return "'" + strPath + "' holds runs of two images (sha256 " + earlier.strSha256 + " and " +
                       strSha + "); expected the record of one run";
            earlier.strSha256 = strSha;
        } else if (strEvent == "end" && event.value("reason").toString() == "rescued") {
            earlier.rescued.insert(event.value("address").toString().toStdString());
        }
    }
    run = std::move(earlier);
    return {};
}
