#pragma once
// The rescue history: one entry for every Send of the dialog that got as far
// as a connection attempt, kept in a per-user file of the system's
// application-data folder. One JSON object per line, each with its format's
// version: an entry is appended in one write, so a crash loses at most the
// entry being written, and a line cut short by one is skipped on reading (and
// kept, like any other line this program cannot read). Past MAX_ENTRIES the
// oldest go; the file is rewritten for that only once TRIM_SLACK more have
// come, so that an ordinary append stays one write. Every change of the file
// (append, trim, clear) holds a lock beside it (history.jsonl.lock), so that
// two dialogs writing at once lose nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct SHistoryEntry
{
    QDateTime tWhen;         // when Send was pressed, with its offset from UTC
    std::string strVersion;  // the program's version
    std::string strAddress;  // dotted decimal
    std::string strFile;     // the path as entered
    std::uint64_t nSize = 0; // the file's size when the transfer opened it (or when Send checked it)
    // The SHA-256 of the first nHashed bytes of the file, every byte that went
    // to the MCU; empty when none was taken (nothing was sent).
    std::string strSha256;
    std::uint64_t nHashed = 0;
    // The published checksum the file matched before it was sent, by the
    // files that vouched ("SHA256SUMS"); empty when none was published.
    std::string strVerifiedBy;
    std::string strOutcome; // the outcome's machine name ("rescued", "connect-failed", ...)
    int nCode = 0;          // the outcome's code: a system error, a result status
    std::string strText;    // the outcome's neutral text
    std::string strReboot;  // "not-asked", "declined", "sent", "send-failed"
    double dSeconds = 0;    // from Send to the end (the verdict, for a verdict)
    double dRate = 0;       // average bytes per second over the data; 0 when none moved

    // The hash covers the whole file, not only the part of it that was sent.
    bool IsWholeFileHashed() const { return !strSha256.empty() && nHashed == nSize; }
    bool operator==(const SHistoryEntry&) const = default;
};

class CRescueHistory
{
public:
    static constexpr int FORMAT_VERSION = 1;
    static constexpr std::size_t MAX_ENTRIES = 10000;
    static constexpr std::size_t TRIM_SLACK = 500;

    // The limits are the program's but for tests, which trim small files.
    explicit CRescueHistory(QString strPath, std::size_t nMaxEntries = MAX_ENTRIES,
                            std::size_t nTrimSlack = TRIM_SLACK);

    // history.jsonl in the user's application-data folder: under the XDG data
    // folder on Linux, the roaming application data on Windows.
    static QString DefaultPath();
    const QString& GetPath() const { return m_strPath; }

    // Appends one entry; false, with GetLastError(), when it cannot be written.
    bool Append(const SHistoryEntry& entry);

    struct SContents
    {
        std::vector<SHistoryEntry> entries; // oldest first, at most the limit
        std::size_t nSkipped = 0;           // lines that are not entries of this program's format
        std::size_t nInFile = 0;            // entries in the file, also those past MAX_ENTRIES
        bool bReadable = true;              // false: strError says why nothing could be read
        QString strError;
    };
    // A file that does not exist is an empty history.
    SContents Read() const;
    // Removes every entry and keeps the lines this program cannot read, as
    // the window promises; false, with GetLastError(), when it cannot.
    bool Clear();
    const QString& GetLastError() const { return m_strError; }

    // One line of the file, without its line break.
    static QByteArray ToLine(const SHistoryEntry& entry);
    // None for anything but an entry of a known format version.
    static std::optional<SHistoryEntry> FromLine(const QByteArray& line);
    // RFC 4180 in UTF-8 with a byte-order mark: a header record, then one
    // record per entry, in order. Comma: ',' between fields and '.' in
    // numbers, the format itself; Semicolon: ';' between fields and ',' in
    // decimals, as spreadsheets in languages with a decimal comma read it.
    // A text cell a spreadsheet would take for a formula gets a leading
    // apostrophe; numbers are never touched.
    enum class ECsvStyle
    {
        Comma,
        Semicolon,
    };
    static QByteArray ToCsv(const std::vector<SHistoryEntry>& entries, ECsvStyle eStyle = ECsvStyle::Comma);

private:
    bool Trim();
    // The file replaced by these lines, whole or not at all.
    bool Rewrite(const QList<QByteArray>& lines);
    // Taken around every change of the file; false, with the reason in
    // m_strError, when another program holds it for too long.
    bool Lock(class QLockFile& lock);

    QString m_strPath;
    std::size_t m_nMaxEntries;
    std::size_t m_nTrimSlack;
    QString m_strError;
    std::optional<std::size_t> m_nLines; // counted at the first append
};
