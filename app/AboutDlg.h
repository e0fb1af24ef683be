#pragma once
// The About box: the icon, the product line and OK. OK and Esc close it.

#include <QDialog>

class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* pParent = nullptr);
};
