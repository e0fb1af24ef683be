#pragma once
// The open-file dialog of the main dialog's Browse. On top of QFileDialog: a
// typed name that names an existing file is taken as it is, without the
// default extension added (Qt adds it to any name without a dot, so a packet
// file called "image" could not be picked by typing it).

#include <QFileDialog>

class CFileDialog : public QFileDialog
{
    Q_OBJECT
public:
    // strCurrent: the file name the operator has now; the dialog opens in its
    // folder when that exists.
    CFileDialog(QWidget* pParent, const QString& strCurrent);

    // The chosen file's full path, once accepted.
    QString GetPathName() const { return m_strPathName; }

public slots:
    void accept() override;

private:
    QString m_strPathName;
    QString m_strTyped; // the name box's text as last typed, before any completion
};

class QMimeData;

// The first local file among dragged URLs, or "".
QString DroppedLocalFile(const QMimeData* pData);
