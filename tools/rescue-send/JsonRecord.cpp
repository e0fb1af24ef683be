#include "JsonRecord.h"

#include <cstdio>
#include <string_view>

#include <QDateTime>
#include <QJsonDocument>
#include <QUuid>

#include "kit/StdStreams.h"

CJsonRecord::CJsonRecord(bool bToStdout)
    : m_bToStdout(bToStdout), m_strRunId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

void CJsonRecord::Write(const char* pszEvent, QJsonObject fields)
{
    if (!IsOn())
        return;
    fields.insert("event", QString::fromLatin1(pszEvent));
    // When it happened, on the wall clock, for a record read long after; the
    // run's id tells one run's lines from another's in a shared log.
    fields.insert("time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    fields.insert("run", m_strRunId);
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
    const std::string_view strLine(line.constData(), static_cast<std::size_t>(line.size()));
    if (m_bToStdout) {
        KitWriteStd(EStdStream::Out, strLine);
        std::fflush(stdout);
    }
}
