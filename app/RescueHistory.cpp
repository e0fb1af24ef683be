#include "app/RescueHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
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

QByteArray CsvField(const QString& str, char cSeparator)
{
    QByteArray bytes = str.toUtf8();
    if (bytes.contains(cSeparator) || bytes.contains('"') || bytes.contains('\r') || bytes.contains('\n')) {
        bytes.replace("\"", "\"\"");
        bytes = '"' + bytes + '"';
    }
    return bytes;
}

// A text that a spreadsheet would run as a formula (a file named
// "=HYPERLINK(...).hvp", an address field of a crafted line) is shown as
// text: a leading apostrophe, as OWASP advises for CSV.
QString AsTextCell(const QString& str)
{
    static const QString FORMULA_STARTS = QStringLiteral("=+-@\t\r");
    if (!str.isEmpty() && FORMULA_STARTS.contains(str.front()))
        return QLatin1Char('\'') + str;
    return str;
}

// A record's numbers, read with bounds: a crafted or damaged line must not
// reach a conversion that has no defined result. Integers exactly as JSON
// holds them (up to 2^53); a missing field is 0, as it was always read.
constexpr double MAX_EXACT = 9007199254740992.0;

std::optional<double> Bounded(const QJsonValue& value, double dMin, double dMax, bool bWhole)
{
    if (value.isUndefined() || value.isNull())
        return 0.0;
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < dMin || d > dMax || (bWhole && d != std::floor(d)))
        return std::nullopt;
    return d;
}

// How long a second writer waits for the first: an append takes milliseconds,
// a trim of the whole file a few hundred.
constexpr int LOCK_WAIT_MS = 10000;
} // namespace

CRescueHistory::CRescueHistory(QString strPath, std::size_t nMaxEntries, std::size_t nTrimSlack)
    : m_strPath(std::move(strPath)), m_nMaxEntries(nMaxEntries), m_nTrimSlack(nTrimSlack)
{
}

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
    if (!entry.strVerifiedBy.empty())
        obj["verified_by"] = Text(entry.strVerifiedBy);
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
    const auto size = Bounded(obj["size"], 0, MAX_EXACT, true);
    const auto hashed = Bounded(obj["hashed"], 0, MAX_EXACT, true);
    const auto code =
        Bounded(obj["code"], std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), true);
    // A clock set back during a transfer gives a negative duration: kept.
    const auto seconds = Bounded(obj["seconds"], -MAX_EXACT, MAX_EXACT, false);
    const auto rate = Bounded(obj["rate"], 0, MAX_EXACT, false);
    if (!size || !hashed || !code || !seconds || !rate)
        return std::nullopt;
    entry.strVersion = Utf8(obj["version"].toString());
    entry.strAddress = Utf8(obj["address"].toString());
    entry.strFile = Utf8(obj["file"].toString());
    entry.nSize = static_cast<std::uint64_t>(*size);
    entry.strSha256 = Utf8(obj["sha256"].toString());
    entry.nHashed = static_cast<std::uint64_t>(*hashed);
    entry.strVerifiedBy = Utf8(obj["verified_by"].toString());
    entry.strOutcome = Utf8(obj["outcome"].toString());
    entry.nCode = static_cast<int>(*code);
    entry.strText = Utf8(obj["text"].toString());
    entry.strReboot = Utf8(obj["reboot"].toString());
    entry.dSeconds = *seconds;
    entry.dRate = *rate;
    return entry;
}

QByteArray CRescueHistory::ToCsv(const std::vector<SHistoryEntry>& entries, ECsvStyle eStyle)
{
    const bool bSemicolon = eStyle == ECsvStyle::Semicolon;
    const char cSeparator = bSemicolon ? ';' : ',';
    const auto decimal = [bSemicolon](double d, int nDigits) {
        QString str = QString::number(d, 'f', nDigits);
        if (bSemicolon)
            str.replace(QLatin1Char('.'), QLatin1Char(','));
        return str;
    };
    // The byte-order mark tells spreadsheets the text is UTF-8; a header
    // record, then one record per entry; every record ends with CRLF.
    QByteArray csv = "\xEF\xBB\xBF";
    const QStringList header = {
        "time",       "version", "address", "file", "size",   "sha256",  "sha256_of",
        "hashed",     "outcome", "code",    "text", "reboot", "seconds", "rate_bytes_per_second",
        "verified_by"};
    csv += header.join(QLatin1Char(cSeparator)).toUtf8() + "\r\n";
    for (const SHistoryEntry& e : entries) {
        const QStringList fields = {
            e.tWhen.toString(Qt::ISODateWithMs),
            AsTextCell(Text(e.strVersion)),
            AsTextCell(Text(e.strAddress)),
            AsTextCell(Text(e.strFile)),
            QString::number(e.nSize),
            AsTextCell(Text(e.strSha256)),
            QString::fromLatin1(HashCovers(e)),
            QString::number(e.nHashed),
            AsTextCell(Text(e.strOutcome)),
            QString::number(e.nCode),
            AsTextCell(Text(e.strText)),
            AsTextCell(Text(e.strReboot)),
            decimal(e.dSeconds, 3),
            decimal(e.dRate, 0),
            AsTextCell(Text(e.strVerifiedBy)),
        };
        for (qsizetype i = 0; i < fields.size(); ++i)
            csv += (i ? QByteArray(1, cSeparator) : QByteArray()) + CsvField(fields[i], cSeparator);
        csv += "\r\n";
    }
    return csv;
}

bool CRescueHistory::Lock(QLockFile& lock)
{
    if (lock.tryLock(LOCK_WAIT_MS))
        return true;
    switch (lock.error()) {
    case QLockFile::LockFailedError: {
        qint64 nPid = 0;
        QString strHost, strApp;
        if (lock.getLockInfo(&nPid, &strHost, &strApp))
            m_strError =
                Tr("the history is being written by another program (%1, process %2)").arg(strApp).arg(nPid);
        else
            m_strError = Tr("the history is being written by another program");
        break;
    }
    default:
        m_strError = Tr("cannot lock the history with %1").arg(QDir::toNativeSeparators(lock.fileName()));
        break;
    }
    return false;
}

bool CRescueHistory::Append(const SHistoryEntry& entry)
{
    m_strError.clear();
    const QString strFolder = QFileInfo(m_strPath).absolutePath();
    if (!QDir().mkpath(strFolder)) {
        m_strError = Tr("cannot make the folder %1").arg(QDir::toNativeSeparators(strFolder));
        return false;
    }
    // Another dialog may append or trim at the same moment: what it wrote
    // between this one's reading and writing would be lost, or joined.
    QLockFile lock(m_strPath + QStringLiteral(".lock"));
    if (!Lock(lock))
        return false;
    QFile file(m_strPath);
    bool bNeedsBreak = false;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            m_strError = file.errorString();
            return false;
        }
        // Counted afresh: another dialog may have appended or trimmed.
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
    if (*m_nLines > m_nMaxEntries + m_nTrimSlack)
        Trim();
    return true;
}

bool CRescueHistory::Rewrite(const QList<QByteArray>& lines)
{
    // Written aside and renamed over the old one: a crash on the way leaves
    // the history as it was, never half of it.
    QSaveFile file(m_strPath);
    if (!file.open(QIODevice::WriteOnly)) {
        m_strError = file.errorString();
        return false;
    }
    for (const QByteArray& line : lines)
        file.write(line + '\n');
    if (!file.commit()) {
        m_strError = file.errorString();
        return false;
    }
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
    if (lines.size() > static_cast<qsizetype>(m_nMaxEntries))
        lines.remove(0, lines.size() - static_cast<qsizetype>(m_nMaxEntries));
    if (!Rewrite(lines))
        return false;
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
    contents.nInFile = contents.entries.size();
    // The file may hold up to TRIM_SLACK more before its next rewrite.
    if (contents.entries.size() > m_nMaxEntries)
        contents.entries.erase(contents.entries.begin(),
                               contents.entries.end() - static_cast<std::ptrdiff_t>(m_nMaxEntries));
    return contents;
}

bool CRescueHistory::Clear()
{
    m_strError.clear();
    QLockFile lock(m_strPath + QStringLiteral(".lock"));
    if (!Lock(lock))
        return false;
    QFile file(m_strPath);
    if (!file.exists()) {
        m_nLines = 0;
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_strError = file.errorString();
        return false;
    }
    // The lines this program cannot read (a newer program's, a damaged one)
    // are not its to delete: the window says they are left as they are.
    QList<QByteArray> kept = NonEmptyLines(file.readAll());
    file.close();
    kept.removeIf([](const QByteArray& line) { return FromLine(line).has_value(); });
    if (kept.isEmpty()) {
        if (!file.remove()) {
            m_strError = file.errorString();
            return false;
        }
    } else if (!Rewrite(kept)) {
        return false;
    }
    m_nLines = static_cast<std::size_t>(kept.size());
    return true;
}
