#include "app/RescueHistory.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
QString Tr(const char* pszText)
{
    return QCoreApplication::translate("CRescueHistory", pszText);
}

QString Text(const std::string& str)
{
    return QString::fromUtf8(str.data(), static_cast<qsizetype>(str.size()));
}

std::string Utf8(const QString& str)
{
    return str.toUtf8().toStdString();
}

// What the hash covers, said in the record itself: a transfer that stopped on
// the way has the hash of the part that went out.
const char* HashCovers(const SHistoryEntry& entry)
{
    if (entry.strSha256.empty())
        return "";
    return entry.IsWholeFileHashed() ? "file" : "part";
}

QList<QByteArray> NonEmptyLines(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeIf([](const QByteArray& line) { return line.trimmed().isEmpty(); });
    return lines;
}

QByteArray CsvField(const QString& str)
{
    QByteArray bytes = str.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\r') || bytes.contains('\n')) {
        bytes.replace("\"", "\"\"");
        bytes = '"' + bytes + '"';
    }
    return bytes;
}
} // namespace

CRescueHistory::CRescueHistory(QString strPath) : m_strPath(std::move(strPath)) {}

QString CRescueHistory::DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/history.jsonl");
}

QByteArray CRescueHistory::ToLine(const SHistoryEntry& entry)
{
    QJsonObject obj;
    obj["v"] = FORMAT_VERSION;
    obj["time"] = entry.tWhen.toString(Qt::ISODateWithMs);
    obj["version"] = Text(entry.strVersion);
    obj["address"] = Text(entry.strAddress);
    obj["file"] = Text(entry.strFile);
    obj["size"] = static_cast<double>(entry.nSize);
    obj["sha256"] = Text(entry.strSha256);
    obj["sha256_of"] = HashCovers(entry);
    obj["hashed"] = static_cast<double>(entry.nHashed);
    obj["outcome"] = Text(entry.strOutcome);
    obj["code"] = entry.nCode;
    obj["text"] = Text(entry.strText);
    obj["reboot"] = Text(entry.strReboot);
    obj["seconds"] = entry.dSeconds;
    obj["rate"] = entry.dRate;
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

std::optional<SHistoryEntry> CRescueHistory::FromLine(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject obj = doc.object();
    if (obj["v"].toInt(-1) != FORMAT_VERSION || !obj["time"].isString() || !obj["outcome"].isString())
        return std::nullopt;
    SHistoryEntry entry;
    entry.tWhen = QDateTime::fromString(obj["time"].toString(), Qt::ISODateWithMs);
    if (!entry.tWhen.isValid())
        return std::nullopt;
    entry.strVersion = Utf8(obj["version"].toString());
    entry.strAddress = Utf8(obj["address"].toString());
    entry.strFile = Utf8(obj["file"].toString());
    entry.nSize = static_cast<std::uint64_t>(std::max(0.0, obj["size"].toDouble()));
    entry.strSha256 = Utf8(obj["sha256"].toString());
    entry.nHashed = static_cast<std::uint64_t>(std::max(0.0, obj["hashed"].toDouble()));
    entry.strOutcome = Utf8(obj["outcome"].toString());
    entry.nCode = obj["code"].toInt();
    entry.strText = Utf8(obj["text"].toString());
    entry.strReboot = Utf8(obj["reboot"].toString());
    entry.dSeconds = obj["seconds"].toDouble();
    entry.dRate = obj["rate"].toDouble();
    return entry;
}

QByteArray CRescueHistory::ToCsv(const std::vector<SHistoryEntry>& entries)
{
    // Spreadsheets take a header record; every record ends with CRLF.
    QByteArray csv = "time,version,address,file,size,sha256,sha256_of,hashed,outcome,code,text,reboot,"
                     "seconds,rate_bytes_per_second\r\n";
    for (const SHistoryEntry& e : entries) {
        const QStringList fields = {
            e.tWhen.toString(Qt::ISODateWithMs),
            Text(e.strVersion),
            Text(e.strAddress),
            Text(e.strFile),
            QString::number(e.nSize),
            Text(e.strSha256),
            QString::fromLatin1(HashCovers(e)),
            QString::number(e.nHashed),
            Text(e.strOutcome),
            QString::number(e.nCode),
            Text(e.strText),
            Text(e.strReboot),
            QString::number(e.dSeconds, 'f', 3),
            QString::number(e.dRate, 'f', 0),
        };
        for (qsizetype i = 0; i < fields.size(); ++i)
            csv += (i ? "," : "") + CsvField(fields[i]);
        csv += "\r\n";
    }
    return csv;
}

bool CRescueHistory::Append(const SHistoryEntry& entry)
{
    m_strError.clear();
    const QString strFolder = QFileInfo(m_strPath).absolutePath();
    if (!QDir().mkpath(strFolder)) {
        m_strError = Tr("cannot make the folder %1").arg(QDir::toNativeSeparators(strFolder));
        return false;
    }
    QFile file(m_strPath);
    bool bNeedsBreak = false;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            m_strError = file.errorString();
            return false;
        }
        if (!m_nLines)
            m_nLines = static_cast<std::size_t>(NonEmptyLines(file.readAll()).size());
        // A line that a crash cut short must not swallow this entry.
        char cLast = '\n';
        if (file.size() > 0 && file.seek(file.size() - 1))
            file.getChar(&cLast);
        bNeedsBreak = cLast != '\n';
        file.close();
    } else {
        m_nLines = 0;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_strError = file.errorString();
        return false;
    }
    // One write: the entry is in the file whole, or (after a crash) cut short.
    const QByteArray line = (bNeedsBreak ? QByteArray("\n") : QByteArray()) + ToLine(entry) + '\n';
    const bool bWritten = file.write(line) == line.size() && file.flush();
    if (!bWritten) {
        m_strError = file.errorString();
        return false;
    }
    file.close();
    *m_nLines += 1;
    // The entry is in; a failed trim only leaves the file longer.
    if (*m_nLines > MAX_ENTRIES + TRIM_SLACK)
        Trim();
    return true;
}

bool CRescueHistory::Trim()
{
    QFile file(m_strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_strError = file.errorString();
        return false;
    }
    QList<QByteArray> lines = NonEmptyLines(file.readAll());
    file.close();
    if (lines.size() > static_cast<qsizetype>(MAX_ENTRIES))
        lines.remove(0, lines.size() - static_cast<qsizetype>(MAX_ENTRIES));
    // Written aside and renamed over the old one: a crash on the way leaves
    // the history as it was, never half of it.
    QSaveFile trimmed(m_strPath);
    if (!trimmed.open(QIODevice::WriteOnly)) {
        m_strError = trimmed.errorString();
        return false;
    }
    for (const QByteArray& line : lines)
        trimmed.write(line + '\n');
    if (!trimmed.commit()) {
        m_strError = trimmed.errorString();
        return false;
    }
    m_nLines = static_cast<std::size_t>(lines.size());
    return true;
}

CRescueHistory::SContents CRescueHistory::Read() const
{
    SContents contents;
    QFile file(m_strPath);
    if (!file.exists())
        return contents;
    if (!file.open(QIODevice::ReadOnly)) {
        contents.bReadable = false;
        contents.strError = file.errorString();
        return contents;
    }
    for (const QByteArray& line : NonEmptyLines(file.readAll())) {
        if (auto entry = FromLine(line))
            contents.entries.push_back(std::move(*entry));
        else
            ++contents.nSkipped;
    }
    // The file may hold up to TRIM_SLACK more before its next rewrite.
    if (contents.entries.size() > MAX_ENTRIES)
        contents.entries.erase(contents.entries.begin(),
                               contents.entries.end() - static_cast<std::ptrdiff_t>(MAX_ENTRIES));
    return contents;
}

bool CRescueHistory::Clear()
{
    m_strError.clear();
    QFile file(m_strPath);
    if (file.exists() && !file.remove()) {
        m_strError = file.errorString();
        return false;
    }
    m_nLines = 0;
    return true;
}
