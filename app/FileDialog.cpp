#include "app/FileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

CFileDialog::CFileDialog(QWidget* pParent, const QString& strCurrent) : QFileDialog(pParent)
{
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setDefaultSuffix(QStringLiteral("hvp"));
    // Qt filters by the pattern in the text: "*.*" would hide every file
    // without a dot on this platform.
    setNameFilters({QStringLiteral("Halvern Packet Files (*.hvp)"), QStringLiteral("All Files (*)")});
    if (!strCurrent.isEmpty()) {
        const QFileInfo current(strCurrent);
        if (current.absoluteDir().exists())
            setDirectory(current.absolutePath());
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
