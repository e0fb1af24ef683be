#pragma once
// The JSON record of one run: one object per line, each stamped with the
// moment it was written and the run's id, on standard output with --json and
// in the file of --json-file, which outlives a closed pipe or a dropped session.
// Its lines are ASCII (JsonAscii).

#include <functional>
#include <string>
#include <string_view>

#include "kit/tool/RecordFile.h"

#include <QJsonObject>
#include <QString>

// Writes text to standard output at once; false when it was refused (its
// reader has gone, the disk is full), and from then on for good.
bool WriteStdout(std::string_view strText);
bool HasStdoutFailed();

// JSON text with every character beyond ASCII written as \uXXXX (one beyond
// U+FFFF as its surrogate pair): the same document for every parser, and bytes
// that read the same in any code page (a console's OEM page, PowerShell 5.1,
// findstr) as in UTF-8. Takes the UTF-8 that QJsonDocument writes, where such
// characters stand only inside strings.
QByteArray JsonAscii(const QByteArray& utf8Json);

class CJsonRecord
{
public:
    // strFile: "" for none.
    CJsonRecord(bool bToStdout, std::string strFile);

    enum class EOpen
    {
        Ready, // open, locked and emptied (or no file at all)
        Busy,  // another run writes it: nothing in it was touched
        Failed,
    };
    // Opens or creates the file and locks it; empties it only once it holds
    // the lock, so that a second writer destroys nothing. strWhy: for Busy
    // and Failed, one line saying what was expected and what came.
    EOpen Open(std::string& strWhy);
    // After Busy: tries the lock again.
    EOpen RetryLock(std::string& strWhy);
    // The file could not take every line: the record there is incomplete.
    bool HasFileFailed() const { return m_nFileError != 0; }
    // "" while the file has every line; otherwise where it stops and why,
    // for the totals line.
    std::string FileFailureNote() const;
    bool IsOn() const { return m_bToStdout || !m_strFile.empty(); }
    // Adds "event", "time" (UTC, ISO 8601 with milliseconds) and "run" to
    // fields and writes the line.
    void Write(const char* pszEvent, QJsonObject fields);
    // Called once, the first time standard output refuses a line.
    void OnStdoutFailed(std::function<void()> onFailed) { m_onStdoutFailed = std::move(onFailed); }

private:
    bool m_bToStdout;
    std::string m_strFile;
    CRecordFile m_file;
    int m_nFileError = 0;
    unsigned m_nFileLines = 0; // lines the file has whole
    const QString m_strRunId;  // a random UUID
    std::function<void()> m_onStdoutFailed;
};
