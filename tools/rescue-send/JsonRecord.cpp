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

CJsonRecord::EOpen CJsonRecord::Open(std::string& strWhy)
{
    if (m_strFile.empty())
        return EOpen::Ready;
    // Each line is with the system as soon as it is written, so a killed run
    // still leaves every line it wrote.
    if (const int nError = m_file.Open(m_strFile); nError != 0) {
        strWhy = CRecordFile::IsNoReader(nError)
                     ? KitSay(KitTranslate("RescueSend", "cannot write the JSON record to '%1': it is a FIFO "
                                                         "that nothing reads (expected a reader on its "
                                                         "other end, or a file)"),
                              {m_strFile})
                     : KitSay(KitTranslate("RescueSend",
                                           "cannot write the JSON record to '%1' (%2; expected a file that "
                                           "can be created or overwritten)"),
                              {m_strFile, GetSystemErrorClause(nError)});
        return EOpen::Failed;
    }
    return RetryLock(strWhy);
}

CJsonRecord::EOpen CJsonRecord::RetryLock(std::string& strWhy)
{
    if (const int nError = m_file.TryLock(); nError != 0) {
        strWhy =
            CRecordFile::IsLockBusy(nError)
                ? KitSay(KitTranslate("RescueSend", "the JSON record '%1' is being written by another run "
                                                    "(it holds the file locked); expected a record of "
                                                    "this run's own (--wait-lock waits for it)"),
                         {m_strFile})
                : KitSay(KitTranslate("RescueSend", "cannot lock the JSON record '%1' (%2)"),
                         {m_strFile, GetSystemErrorClause(nError)});
        return CRecordFile::IsLockBusy(nError) ? EOpen::Busy : EOpen::Failed;
    }
    if (const int nError = m_file.Empty(); nError != 0) {
        strWhy = KitSay(KitTranslate("RescueSend",
                                     "cannot write the JSON record to '%1' (%2; expected a file that "
                                     "can be created or overwritten)"),
                        {m_strFile, GetSystemErrorClause(nError)});
        return EOpen::Failed;
    }
    return EOpen::Ready;
}

std::string CJsonRecord::FileFailureNote() const
{
    if (m_nFileError == 0)
        return {};
    return KitSay(
        KitTranslate("RescueSend", "the JSON record '%1' is incomplete: it stops after line %2 (%3)"),
        {m_strFile, std::to_string(m_nFileLines), GetSystemErrorClause(m_nFileError)});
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
    if (m_file.IsOpen() && m_nFileError == 0) {
        // A write cut short by a signal ends the writing: the run is stopping,
        // and a reader that takes nothing would hold it for ever.
        if (const int nError = m_file.Write(line.constData(), static_cast<std::size_t>(line.size()));
            nError != 0) {
            m_nFileError = nError;
            m_file.Close();
            KitPrintStd(EStdStream::Err, "rescue-send: %s\n",
                        KitSay(KitTranslate("RescueSend",
                                            "cannot write the JSON record to '%1' (%2); the run goes on"),
                               {m_strFile, GetSystemErrorClause(nError)})
                            .c_str());
            std::fflush(stderr);
        } else {
            ++m_nFileLines;
        }
    }
    if (m_bToStdout &&
        !WriteStdout(std::string_view(line.constData(), static_cast<std::size_t>(line.size()))) &&
        m_onStdoutFailed) {
        auto onFailed = std::move(m_onStdoutFailed);
        m_onStdoutFailed = nullptr;
        onFailed();
    }
}
