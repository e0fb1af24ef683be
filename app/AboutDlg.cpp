#include "app/AboutDlg.h"

#include <QPushButton>

#include "app/dialogkit/DialogTemplate.h"
#include "resources/Templates.h"

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent)
{
    const CDlgItemMap items = CDialogTemplate::Create(this, g_aboutBox);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(LoadIconResource(IDR_MAINFRAME));
    connect(static_cast<QPushButton*>(items.at(IDOK)), &QPushButton::clicked, this, &QDialog::accept);
}
