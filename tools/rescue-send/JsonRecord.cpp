#include "JsonRecord.h"

#include <cstdio>

#include <QDateTime>
#include <QJsonDocument>
#include <QUuid>

#include "kit/ErrorText.h"
#include "kit/StdStreams.h"
#include "kit/Translation.h"

namespace {
bool g_bStdoutFailed = false;
} // namespace

bool WriteStdout(std::string_view strText)
{
    if (g_bStdoutFailed)
        return false;
    KitWriteStd(EStdStream::Out, strText);
    // A reader down a pipe sees each line as it comes; a reader that has gone
    // is noticed at the line that could not reach it.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        g_bStdoutFailed = true;
    return !g_bStdoutFailed;
}

bool HasStdoutFailed()
{
    return g_bStdoutFailed;
}

QByteArray JsonAscii(const QByteArray& utf8Json)
{
    QByteArray ascii;
    ascii.reserve(utf8Json.size());
    for (const QChar c : QString::fromUtf8(utf8Json)) {
        const char16_t n = c.unicode();
        if (n < 0x80) {
            ascii += static_cast<char>(n);
            continue;
        }
        // UTF-16 units: a character beyond U+FFFF comes as its two surrogates.
        char escape[7];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(n));
        ascii += escape;
    }
    return ascii;
}

CJsonRecord::CJsonRecord(bool bToStdout, std::string strFile)
    : m_bToStdout(bToStdout), m_strFile(std::move(strFile)),
      m_strRunId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

std::string CJsonRecord::Open()
{
    if (m_strFile.empty())
        return {};
    m_file.setFileName(QString::fromUtf8(m_strFile.data(), static_cast<qsizetype>(m_strFile.size())));
    // Unbuffered: each line is with the system as soon as it is written, so a
    // killed run still leaves every line it wrote.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return KitSay(KitTranslate("RescueSend",
                                   "cannot write the JSON record to '%1' (%2; expected a file that "
                                   "can be created or overwritten)"),
                      {m_strFile, KitAsClause(m_file.errorString().toStdString())});
    return {};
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
    const QByteArray line = JsonAscii(QJsonDocument(fields).toJson(QJsonDocument::Compact)) + '\n';
    if (m_file.isOpen() && !m_bFileFailed && m_file.write(line) != line.size()) {
        m_bFileFailed = true;
        KitPrintStd(
            EStdStream::Err, "rescue-send: %s\n",
            KitSay(KitTranslate("RescueSend", "cannot write the JSON record to '%1' (%2); the run goes on"),
                   {m_strFile, KitAsClause(m_file.errorString().toStdString())})
                .c_str());
    }
    if (m_bToStdout &&
        !WriteStdout(std::string_view(line.constData(), static_cast<std::size_t>(line.size()))) &&
        m_onStdoutFailed) {
        auto onFailed = std::move(m_onStdoutFailed);
        m_onStdoutFailed = nullptr;
        onFailed();
    }
}
