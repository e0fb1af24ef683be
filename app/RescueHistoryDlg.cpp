/*
 * Shows the rescue history as a table and lets the operator copy rows, export the entries, clear
 * them or switch the recording. Reload does the central work: it reads the file, turns each entry
 * into a row of texts and sort keys, and leaves its counts in m_contents. UpdateSummary builds the
 * footer from those counts, the header's sort and the recording setting, so a click on a header
 * refreshes it without reading the file. Export and Clear read the file afresh instead of using
 * the table, so neither depends on the selection or the sort.
 */
#include "app/RescueHistoryDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/RescueHistory.h"
#include "app/RescueSettings.h"
#include "app/StatusText.h"
#include "app/dialogkit/DialogTemplate.h"
#include "kit/IPv4Text.h"
#include "kit/MessageBox.h"
#include "kit/UnicodeText.h"
#include "resources/Resource.h"

namespace {

// What a column sorts by when its text would sort wrongly (sizes, times).
constexpr int SORT_ROLE = Qt::UserRole;

// A cell with a text to show and, where needed, a number to sort by. QTableWidget sorts its items
// through operator<, which as plain text would put code "10" before code "9".
class CHistoryItem final : public QTableWidgetItem
{
public:
    // An invalid sortKey, the default, stores nothing under SORT_ROLE, and the cell then sorts by
    // its text.
    CHistoryItem(const QString& strText, const QVariant& sortKey = {}) : QTableWidgetItem(strText)
    {
        setFlags(flags() & ~Qt::ItemIsEditable);
        if (sortKey.isValid())
            setData(SORT_ROLE, sortKey);
    }
    bool operator<(const QTableWidgetItem& other) const override
    {
        // The base class is asked for data by role, so this works for any QTableWidgetItem and
        // needs no cast to CHistoryItem.
        const QVariant mine = data(SORT_ROLE);
        const QVariant theirs = other.data(SORT_ROLE);
        // Both sides need a number; one alone cannot be compared with a text. Times in
        // milliseconds, sizes and codes all go through double, so one comparison serves every
        // numeric column.
        if (mine.isValid() && theirs.isValid())
            return mine.toDouble() < theirs.toDouble();
        return QTableWidgetItem::operator<(other);
    }
};

QString Text(const std::string& str)
{
    return KitQStringFromUtf8(str);
}

// One and many are separate strings for the translators, and 0 takes the plural.
QString Attempts(std::size_t nCount)
{
    return nCount == 1 ? CRescueHistoryDlg::tr("1 attempt")
                       : CRescueHistoryDlg::tr("%1 attempts").arg(nCount);
}

// Used for the export's message, where an empty history gives "0 entries".
QString Entries(std::size_t nCount)
{
    return nCount == 1 ? CRescueHistoryDlg::tr("1 entry") : CRescueHistoryDlg::tr("%1 entries").arg(nCount);
}

// The outcome's name of a rescue, as the file keeps it.
constexpr char RESCUED[] = "rescued";

// The file's keys for outcomes and reboot requests, shown in the operator's
// language; in English as the file keeps them. A key this program does not
// know (a damaged line, a later version's) shows as it stands.
const char* const SHOWN_KEYS[] = {
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "none"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "rescued"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "invalid-channel"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "invalid-file"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "other-status"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "connect-failed"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "connection-lost"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "file-open-failed"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "file-read-failed"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "image-changed"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "ended-by-owner"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "not-asked"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "declined"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "sent"),
    QT_TRANSLATE_NOOP("CRescueHistoryDlg", "send-failed"),
};

// Compares the contents of the strings and translates the table's own literal, the text the
// catalog was built from. The list is short enough to be searched from its start for each cell.
QString KeyText(const std::string& strKey)
{
    for (const char* pszKey : SHOWN_KEYS)
        if (strKey == pszKey)
            return CRescueHistoryDlg::tr(pszKey);
    return Text(strKey);
}

// The program's own texts in the catalog's words, found in the contexts they
// are written in; the system's texts (and anything else) as they stand.
QString DetailsText(const std::string& strText)
{
    // translate() returns its source text when a context has no entry for it, so a result equal to
    // str means "not found here" and the next context is tried. A translation identical to the
    // source ends in the same text anyway.
    const QString str = Text(strText);
    for (const char* pszContext : {"CRescueClientSocket", "CRescueClientDlg", "StatusText"})
        if (const QString strTranslated = QCoreApplication::translate(pszContext, strText.c_str());
            strTranslated != str)
            return strTranslated;
    return str;
}

// An address sorts by its value (127.0.0.5 before 127.0.0.12); anything
// else a damaged line holds sorts before every address.
double AddressKey(const std::string& strAddress)
{
    // A double holds every 32-bit value exactly, so different addresses keep different keys. The
    // -1.0 lies below 0, the key of 0.0.0.0.
    const auto dwAddress = KitParseIPv4(strAddress);
    return dwAddress ? static_cast<double>(*dwAddress) : -1.0;
}

QString HashText(const SHistoryEntry& entry)
{
    // No hash means that nothing was sent, so the cell shows a dash instead of an empty text.
    if (entry.strSha256.empty())
        return QStringLiteral("-");
    // The published checksum is mentioned only beside a hash of the whole file. If 400 of 1000
    // bytes went out, the hash covers those 400 and cannot be compared with the published one, so
    // the last case below names the 400 bytes even when strVerifiedBy is set.
    if (entry.IsWholeFileHashed() && !entry.strVerifiedBy.empty())
        return CRescueHistoryDlg::tr("%1 (matches the published checksum, %2)")
            .arg(Text(entry.strSha256), Text(entry.strVerifiedBy));
    if (entry.IsWholeFileHashed())
        return Text(entry.strSha256);
    return CRescueHistoryDlg::tr("%1 (of the first %2 bytes, the part sent)")
        .arg(Text(entry.strSha256))
        .arg(entry.nHashed);
}
} // namespace

// Builds the widgets and their connections only; the table stays empty and the footer blank until
// showEvent calls Reload.
CRescueHistoryDlg::CRescueHistoryDlg(QWidget* pParent, CRescueHistory& history, CRescueSettings& settings,
                                     IMessageBoxes* pBoxes)
    : QDialog(pParent), m_history(history), m_settings(settings), m_pBoxes(pBoxes)
{
    setWindowTitle(tr("Rescue history"));
    setWindowIcon(LoadIconResource(IDR_MAINFRAME));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);

    m_pRecording = new QCheckBox(tr("&Record every rescue in this history"), this);
    // Set before toggled is connected below, so that showing the stored setting neither writes it
    // back nor starts a Reload.
    m_pRecording->setChecked(m_settings.IsHistoryRecording());

    // The labels that follow must stand in the order of EColumn, as must the cells and keys in
    // Reload: the column's number is all that ties them together.
    m_pTable = new QTableWidget(0, COLUMN_COUNT, this);
    m_pTable->setHorizontalHeaderLabels({tr("Date and time"), tr("Address"), tr("Packet file"), tr("Size"),
                                         tr("Outcome"), tr("Code"), tr("Details"), tr("Reboot"),
                                         tr("Duration"), tr("Average rate"), tr("SHA-256 of the bytes sent"),
                                         tr("Version")});
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->verticalHeader()->hide();
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    m_pTable->setWordWrap(false);
    m_pTable->setAccessibleName(tr("Rescues, newest first"));
    m_pTable->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* pCopy = new QAction(tr("&Copy row"), m_pTable);
    pCopy->setShortcut(QKeySequence::Copy);
    // Ctrl+C copies rows only while the table has the focus, which leaves it free for text
    // selected in the footer.
    pCopy->setShortcutContext(Qt::WidgetShortcut);
    m_pTable->addAction(pCopy);

    m_pExport = new QPushButton(tr("&Export…"), this);
    m_pClear = new QPushButton(tr("C&lear…"), this);
    auto* pClose = new QPushButton(tr("&Close"), this);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one
    // of them, Clear included.
    for (QPushButton* pButton : {m_pExport, m_pClear, pClose})
        pButton->setAutoDefault(false);

    m_pStatus = new QLabel(this);
    m_pStatus->setWordWrap(true);
    // The footer holds paths and system error texts; as plain text, a '<' or '&' in them is shown
    // and not read as markup.
    m_pStatus->setTextFormat(Qt::PlainText);
    m_pStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pExport);
    pButtons->addWidget(m_pClear);
    pButtons->addStretch(1);
    pButtons->addWidget(pClose);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pRecording);
    pLayout->addWidget(m_pTable, 1);
    pLayout->addWidget(m_pStatus);
    pLayout->addLayout(pButtons);
    resize(900, 420);

    connect(pCopy, &QAction::triggered, this, &CRescueHistoryDlg::CopySelectedRows);
    // The footer names the sort, so it is rebuilt whenever the header's indicator changes, also
    // when Reload sets it.
    connect(m_pTable->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this] { UpdateSummary(); });
    connect(m_pExport, &QPushButton::clicked, this, &CRescueHistoryDlg::OnExport);
    connect(m_pClear, &QPushButton::clicked, this, &CRescueHistoryDlg::OnClear);
    connect(pClose, &QPushButton::clicked, this, &QDialog::close);
    // The setting is stored first, because the footer that Reload rebuilds reads it back to say
    // whether recording is off.
    connect(m_pRecording, &QCheckBox::toggled, this, [this](bool bOn) {
        m_settings.SetHistoryRecording(bOn);
        Reload();
    });
}

void CRescueHistoryDlg::showEvent(QShowEvent* pEvent)
{
    Reload();
    QDialog::showEvent(pEvent);
}

void CRescueHistoryDlg::Reload()
{
    // Oldest first and at most the history's limit; the order shown comes from the sort at the
    // end.
    const CRescueHistory::SContents contents = m_history.Read();
    // Sorting must be off while the rows are filled. With it on, setting a cell in the sorted
    // column could move its row at once, and the remaining cells of that entry would land in
    // another row.
    m_pTable->setSortingEnabled(false);
    m_pTable->clearContents();
    m_pTable->setRowCount(static_cast<int>(contents.entries.size()));
    int nRow = 0;
    for (const SHistoryEntry& e : contents.entries) {
        // Rounded to the nearest second by adding a half before the cut: 2.4 becomes 2 and 2.5
        // becomes 3. The sort key below keeps the unrounded value.
        const auto seconds = std::chrono::seconds(static_cast<long long>(e.dSeconds + 0.5));
        // One text per column, in the order of EColumn.
        const QString cells[COLUMN_COUNT] = {
            e.tWhen.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")),
            Text(e.strAddress),
            Text(e.strFile),
            Text(FormatSize(e.nSize)),
            KeyText(e.strOutcome),
            QString::number(e.nCode),
            DetailsText(e.strText),
            KeyText(e.strReboot),
            Text(FormatDuration(seconds)),
            e.dRate > 0 ? Text(FormatRate(e.dRate)) : QStringLiteral("-"),
            HashText(e),
            Text(e.strVersion),
        };
        // The sort keys in the same order; {} leaves a column to sort by its text. A rate shown as
        // "-" still has its number as a key, so a rate of 0 sorts below every real one.
        const QVariant keys[COLUMN_COUNT] = {
            static_cast<double>(e.tWhen.toMSecsSinceEpoch()),
            AddressKey(e.strAddress),
            {},
            static_cast<double>(e.nSize),
            {},
            e.nCode,
            {},
            {},
            e.dSeconds,
            e.dRate,
            {},
            {},
        };
        for (int nColumn = 0; nColumn < COLUMN_COUNT; ++nColumn) {
            auto* pItem = new CHistoryItem(cells[nColumn], keys[nColumn]);
            // The columns whose texts can grow long, and word wrap is off, so the tooltip gives
            // the full text when the column is too narrow for it.
            if (nColumn == COLUMN_FILE || nColumn == COLUMN_SHA256 || nColumn == COLUMN_TEXT)
                pItem->setToolTip(cells[nColumn]);
            // The table takes ownership of the item; the clearContents of the next Reload deletes
            // it.
            m_pTable->setItem(nRow, nColumn, pItem);
        }
        ++nRow;
    }
    m_pTable->setSortingEnabled(true);
    // Each Reload returns to newest first, whatever column the operator had sorted by. This may
    // emit sortIndicatorChanged and run UpdateSummary while m_contents still holds the previous
    // counts; the call at the end of Reload puts that right.
    m_pTable->sortByColumn(COLUMN_TIME, Qt::DescendingOrder);
    m_pTable->resizeColumnsToContents();

    // Filled by position, so the values must follow the order of the fields in SContentsSeen; two
    // counts swapped would still compile. With the default limits a file of 10200 entries gives
    // nShown 10000 and nInFile 10200.
    m_contents = {contents.entries.size(),
                  static_cast<std::size_t>(
                      std::count_if(contents.entries.begin(), contents.entries.end(),
                                    [](const SHistoryEntry& e) { return e.strOutcome == RESCUED; })),
                  contents.nInFile,
                  contents.nSkipped,
                  contents.bReadable,
                  contents.strError};
    UpdateSummary();
}

QString CRescueHistoryDlg::SortText() const
{
    const QHeaderView* pHeader = m_pTable->horizontalHeader();
    // The indicator gives the logical column, which is also the number in EColumn, even if the
    // columns were shown in another order.
    const int nColumn = pHeader->sortIndicatorSection();
    const bool bAscending = pHeader->sortIndicatorOrder() == Qt::AscendingOrder;
    if (nColumn == COLUMN_TIME)
        return bAscending ? tr("oldest first") : tr("newest first");
    const QTableWidgetItem* pHeaderItem = m_pTable->horizontalHeaderItem(nColumn);
    const QString strColumn = pHeaderItem ? pHeaderItem->text() : QString::number(nColumn + 1);
    return bAscending ? tr("sorted by %1, ascending").arg(strColumn)
                      : tr("sorted by %1, descending").arg(strColumn);
}

void CRescueHistoryDlg::UpdateSummary()
{
    const SContentsSeen& contents = m_contents;
    const QString strPath = QDir::toNativeSeparators(m_history.GetPath());
    // The path goes in with or after the last other argument, so a "%1" inside a folder's name is
    // not taken for a placeholder. SortText is needed only when there are rows to sort.
    if (!contents.bReadable)
        m_strSummary = tr("The history in %1 cannot be read: %2.").arg(strPath, contents.strError);
    else if (contents.nShown == 0)
        m_strSummary = tr("No rescues recorded yet. The history is kept in %1.").arg(strPath);
    else
        m_strSummary = tr("%1 (%2 rescued), %3. The history is kept in %4.")
                           .arg(Attempts(contents.nShown))
                           .arg(contents.nRescued)
                           .arg(SortText(), strPath);
    // Added to whichever sentence was chosen above, so a file with nothing but unreadable lines
    // says both that no rescues are recorded and that lines were skipped.
    if (contents.nSkipped)
        m_strSummary += " " + (contents.nSkipped == 1
                                   ? tr("1 line of the file is not an entry this program can read and "
                                        "was skipped; it is left as it is.")
                                   : tr("%1 lines of the file are not entries this program can read and "
                                        "were skipped; they are left as they are.")
                                         .arg(contents.nSkipped));
    if (!m_settings.IsHistoryRecording())
        m_strSummary += " " + tr("Recording is off: rescues from now on are not added.");
    // Clear deletes entries only: with none, there is nothing for it to do.
    m_pClear->setEnabled(contents.nInFile > 0);
    SetStatus(m_strSummary);
}

// Changes the label but not m_strSummary, so a message of an action lasts only until UpdateSummary
// runs again.
void CRescueHistoryDlg::SetStatus(const QString& strText)
{
    m_pStatus->setText(strText);
}

void CRescueHistoryDlg::CopySelectedRows()
{
    QStringList lines;
    const QHeaderView* pHeader = m_pTable->horizontalHeader();
    // The columns' names first, in the order shown, so that a pasted row
    // says what each of its cells is.
    QStringList names;
    for (int nVisual = 0; nVisual < pHeader->count(); ++nVisual) {
        const QTableWidgetItem* pItem = m_pTable->horizontalHeaderItem(pHeader->logicalIndex(nVisual));
        names << (pItem ? pItem->text() : QString());
    }
    // Sorting moves the items themselves between rows, so counting up from row 0 copies the rows
    // in the order shown.
    for (int nRow = 0; nRow < m_pTable->rowCount(); ++nRow) {
        bool bSelected = false;
        QStringList cells;
        for (int nVisual = 0; nVisual < pHeader->count(); ++nVisual) {
            const QTableWidgetItem* pItem = m_pTable->item(nRow, pHeader->logicalIndex(nVisual));
            // One selected cell is enough to take the whole row; the cells are collected before
            // that is known.
            bSelected = bSelected || (pItem && pItem->isSelected());
            cells << (pItem ? pItem->text() : QString());
        }
        if (bSelected)
            lines << cells.join('\t');
    }
    // With nothing selected the clipboard keeps what it had.
    if (!lines.isEmpty())
        QGuiApplication::clipboard()->setText(names.join('\t') + '\n' + lines.join('\n') + '\n');
}

void CRescueHistoryDlg::OnExport()
{
    QFileDialog dlgFile(this, tr("Export the rescue history"));
    dlgFile.setAcceptMode(QFileDialog::AcceptSave);
    dlgFile.setFileMode(QFileDialog::AnyFile);
    dlgFile.setDefaultSuffix(QStringLiteral("csv"));
    const QString strComma = tr("CSV files (*.csv)");
    const QString strSemicolon = tr("CSV for spreadsheets (semicolons, decimal commas) (*.csv)");
    dlgFile.setNameFilters({strComma, strSemicolon, tr("All files (*)")});
    // A spreadsheet in a language with a decimal comma splits a record at
    // semicolons and reads "0,5" as a number: offered first there.
    dlgFile.selectNameFilter(QLocale().decimalPoint() == QLatin1String(",") ? strSemicolon : strComma);
    // Where a person keeps such files, not wherever the program was started.
    QString strDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system may name a documents folder that does not exist; the home folder then takes its
    // place.
    if (!QFileInfo(strDocuments).isDir())
        strDocuments = QDir::homePath();
    dlgFile.setDirectory(strDocuments);
    dlgFile.selectFile(QDir(strDocuments).filePath(QStringLiteral("rescue-history.csv")));
    if (dlgFile.exec() != QDialog::Accepted || dlgFile.selectedFiles().isEmpty())
        return;
    const QString strPath = dlgFile.selectedFiles().front();
    // Any filter other than the semicolon one, "All files" included, gives the comma form.
    const auto eStyle = dlgFile.selectedNameFilter() == strSemicolon ? CRescueHistory::ECsvStyle::Semicolon
                                                                     : CRescueHistory::ECsvStyle::Comma;
    // Read again after the file dialog closes, so entries added since the last Reload are exported
    // too. All entries read go out, not just the selected rows.
    const CRescueHistory::SContents contents = m_history.Read();
    // Newest first, as the table opens.
    std::vector<SHistoryEntry> entries(contents.entries.rbegin(), contents.entries.rend());
    // Written aside and renamed: an export that fails leaves no half a file.
    QSaveFile file(strPath);
    const QByteArray csv = CRescueHistory::ToCsv(entries, eStyle);
    // The order counts: commit comes last, since only it puts the file under its final name, and a
    // write of fewer bytes than csv holds stops before it. Without a commit QSaveFile discards
    // what was written, and an existing file at strPath stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        AfxMessageBox(tr("The history could not be exported to %1:\n%2")
                          .arg(QDir::toNativeSeparators(strPath), file.errorString())
                          .toStdString(),
                      MB_OK | MB_ICONEXCLAMATION, m_pBoxes);
        return;
    }
    SetStatus(m_strSummary + " " +
              tr("%1 exported to %2.").arg(Entries(entries.size()), QDir::toNativeSeparators(strPath)));
}

void CRescueHistoryDlg::OnClear()
{
    // Counted in the file as Clear will find it, entries past the window's
    // limit included; what it keeps is said too.
    const CRescueHistory::SContents contents = m_history.Read();
    // Can be more than the table shows, because nInFile also counts the entries past the limit.
    const std::size_t nCount = contents.nInFile;
    QString strQuestion =
        nCount == 1 ? tr("Clear the rescue history? Its one entry will be deleted; this cannot be undone.")
                    : tr("Clear the rescue history? Its %1 entries will be deleted; this cannot be undone.")
                          .arg(nCount);
    if (contents.nSkipped)
        strQuestion += " " + (contents.nSkipped == 1
                                  ? tr("The 1 line of the file that this program cannot read is kept.")
                                  : tr("The %1 lines of the file that this program cannot read are kept.")
                                        .arg(contents.nSkipped));
    // MB_DEFBUTTON2 makes No the default button, so a hasty Enter deletes nothing. Any answer but
    // Yes leaves the file alone.
    if (AfxMessageBox(strQuestion.toStdString(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, m_pBoxes) !=
        IDYES)
        return;
    if (!m_history.Clear())
        AfxMessageBox(tr("The history could not be cleared:\n%1").arg(m_history.GetLastError()).toStdString(),
                      MB_OK | MB_ICONEXCLAMATION, m_pBoxes);
    // Runs after a failure too, so the table and the footer show what the file holds now.
    Reload();
}
