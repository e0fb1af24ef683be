#include "app/dialogkit/FileDialog.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

namespace {
// In the operator's language, so not made before the catalogs are loaded.
QString AllFiles()
{
#ifdef Q_OS_WIN
    // Windows' own words: there "*.*" matches every file, a name without a dot too.
    return CFileDialog::tr("All Files (*.*)");
#else
    // Qt filters by the pattern in the text: "*.*" would hide every file without a
    // dot on this platform.
    return CFileDialog::tr("All Files (*)");
#endif
}
} // namespace

CFileDialog::CFileDialog(QWidget* pParent, const QString& strCurrent) : QFileDialog(pParent)
{
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setDefaultSuffix(QStringLiteral("hvp"));
    const QString strAllFiles = AllFiles();
    setNameFilters({tr("Halvern Packet Files (*.hvp)"), strAllFiles});
#ifdef Q_OS_WIN
    // The system's dialog reads "*.*" as Windows does; Qt's own, where there is
    // no system dialog, takes the pattern literally: its list is told to show
    // every file, as the words promise.
    connect(this, &QFileDialog::filterSelected, this, [this, strAllFiles](const QString& strFilter) {
        if (auto* pModel = findChild<QFileSystemModel*>(); pModel && strFilter == strAllFiles)
            pModel->setNameFilters({QStringLiteral("*")});
    });
#endif
    if (!strCurrent.isEmpty()) {
        const QFileInfo current(strCurrent);
        if (current.absoluteDir().exists())
            setDirectory(current.absolutePath());
    }
    // The size, type and date columns take the width of what they show (Qt
    // gives them a fixed one that cuts a size or a date), the name the rest.
    // Their contents come in the background, a folder at a time.
    if (auto* pTree = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        auto* pFit = new QTimer(this);
        pFit->setSingleShot(true);
        pFit->setInterval(0);
        connect(pFit, &QTimer::timeout, pTree, [pTree] {
            for (int nColumn = 1; nColumn < pTree->header()->count(); ++nColumn)
                pTree->resizeColumnToContents(nColumn);
        });
        if (QAbstractItemModel* pModel = pTree->model()) {
            connect(pModel, &QAbstractItemModel::rowsInserted, pFit, qOverload<>(&QTimer::start));
            connect(pModel, &QAbstractItemModel::dataChanged, pFit, qOverload<>(&QTimer::start));
            connect(pModel, &QAbstractItemModel::layoutChanged, pFit, qOverload<>(&QTimer::start));
            connect(pModel, &QAbstractItemModel::modelReset, pFit, qOverload<>(&QTimer::start));
        }
        // What the view itself loads (a folder entered) comes through its own model.
        if (auto* pFileModel = findChild<QFileSystemModel*>())
            connect(pFileModel, &QFileSystemModel::directoryLoaded, pFit, qOverload<>(&QTimer::start));
    }
    // Qt's completion fills the name box with the first matching name of the
    // list ("image" becomes "image.hvp"); what was typed is kept apart.
    if (auto* pNameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(pNameEdit, &QLineEdit::textEdited, this,
                [this](const QString& strText) { m_strTyped = strText; });
}

void CFileDialog::accept()
{
    // The name box of Qt's own dialog; a platform dialog has none and adds no
    // suffix to existing files either.
    if (const auto* pNameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        QStringList candidates{pNameEdit->text().trimmed()};
        // What was typed wins over a completion of it.
        if (!m_strTyped.isEmpty() && pNameEdit->text().startsWith(m_strTyped))
            candidates.prepend(m_strTyped.trimmed());
        for (const QString& strName : candidates) {
            const QFileInfo named(QDir(directory()).filePath(strName));
            if (!strName.isEmpty() && named.isFile()) {
                m_strPathName = named.absoluteFilePath();
                QDialog::accept();
                return;
            }
        }
    }
    QFileDialog::accept();
    if (result() == QDialog::Accepted && !selectedFiles().isEmpty())
        m_strPathName = selectedFiles().constFirst();
}

QString DroppedLocalFile(const QMimeData* pData)
{
    if (!pData || !pData->hasUrls())
        return {};
    for (const QUrl& url : pData->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}
