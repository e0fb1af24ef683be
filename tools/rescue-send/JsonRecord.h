#pragma once
// The JSON record of one run: one object per line, each stamped with the
// moment it was written and the run's id, on standard output with --json.

#include <QJsonObject>
#include <QString>

class CJsonRecord
{
public:
    explicit CJsonRecord(bool bToStdout);

    bool IsOn() const { return m_bToStdout; }
    // Adds "event", "time" (UTC, ISO 8601 with milliseconds) and "run" to
    // fields and writes the line.
    void Write(const char* pszEvent, QJsonObject fields);

private:
    bool m_bToStdout;
    const QString m_strRunId; // a random UUID
};
