#pragma once
// "History…": the rescue history as a table beside the main dialog, newest
// first and sortable by any column (the footer says how), rows copied with
// their columns' names by Ctrl+C or the context menu; "Export…" writes CSV,
// "Clear…" removes the entries after asking, and a
// check box switches the recording off (a setting beside the dialog's two).

#include <cstddef>

#include <QDialog>
#include <QString>

class CRescueHistory;
class CRescueSettings;
class IMessageBoxes;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

class CRescueHistoryDlg : public QDialog
{
    Q_OBJECT
public:
    // history is the main dialog's, settings say whether it records (its
    // check box switches that); pBoxes asks Clear's question and tells of
    // failures. None is owned.
    CRescueHistoryDlg(QWidget* pParent, CRescueHistory& history, CRescueSettings& settings,
                      IMessageBoxes* pBoxes);

    // Reads the file again: on showing, and when the main dialog adds an entry.
    void Reload();

    enum EColumn
    {
        COLUMN_TIME,
        COLUMN_ADDRESS,
        COLUMN_FILE,
        COLUMN_SIZE,
        COLUMN_OUTCOME,
        COLUMN_CODE,
        COLUMN_TEXT,
        COLUMN_REBOOT,
        COLUMN_DURATION,
        COLUMN_RATE,
        COLUMN_SHA256,
        COLUMN_VERSION,
        COLUMN_COUNT,
    };

    // The parts a person uses, for tests.
    QTableWidget* GetTable() const { return m_pTable; }
    QCheckBox* GetRecordingBox() const { return m_pRecording; }
    QPushButton* GetExportButton() const { return m_pExport; }
    QPushButton* GetClearButton() const { return m_pClear; }
    QLabel* GetStatus() const { return m_pStatus; }

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    void OnExport();
    void OnClear();
    // The selected rows, one line each, their cells separated by tabs.
    void CopySelectedRows();
    void SetStatus(const QString& strText);
    // The footer: the counts Reload found and the table's sort, which a
    // click on a column header changes.
    void UpdateSummary();
    QString SortText() const;

    CRescueHistory& m_history;
    CRescueSettings& m_settings;
    IMessageBoxes* m_pBoxes;
    QTableWidget* m_pTable = nullptr;
    QCheckBox* m_pRecording = nullptr;
    QPushButton* m_pExport = nullptr;
    QPushButton* m_pClear = nullptr;
    QLabel* m_pStatus = nullptr;
    QString m_strSummary; // what Reload found, before any message of an action
    struct SContentsSeen
    {
        std::size_t nShown = 0;   // entries in the table
        std::size_t nRescued = 0; // of them, rescues
        std::size_t nInFile = 0;  // entries in the file, what Clear deletes
        std::size_t nSkipped = 0; // lines it cannot read, which Clear keeps
        bool bReadable = true;
        QString strError;
    } m_contents;
};
