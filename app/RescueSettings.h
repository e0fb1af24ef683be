#pragma once
// What the dialogs remember, in one place: the reference program's two values
// ("ip" and "filename" in the section "options") and ours beside them
// ("history" in "options": 0 switches the rescue history off), and where the
// history's file lives. The application makes it over its settings store and
// hands it to the dialogs; nothing else reads or writes these values.

#include <cstdint>
#include <string>

#include <QString>

class CProfileStore;

class CRescueSettings
{
public:
    // strHistoryPath: the rescue history's file (CRescueHistory::DefaultPath()
    // for the program; tests and benchmarks keep theirs in a scratch folder).
    CRescueSettings(CProfileStore& store, const QString& strHistoryPath);

    // The address and the file the main dialog opens with; 0 and "" when
    // never stored or unreadable.
    std::uint32_t GetAddress() const;
    std::string GetFileName() const;
    // On every Send, before the connect.
    void SaveTarget(std::uint32_t dwAddress, const std::string& strFileName);

    // Whether rescues are recorded in the history; on unless switched off.
    bool IsHistoryRecording() const;
    void SetHistoryRecording(bool bRecording);

    const QString& GetHistoryPath() const { return m_strHistoryPath; }
    void SetHistoryPath(const QString& strPath) { m_strHistoryPath = strPath; }

private:
    CProfileStore& m_store;
    QString m_strHistoryPath;
};
