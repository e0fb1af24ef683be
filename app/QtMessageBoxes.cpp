#include "app/QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {
QMessageBox::Icon IconOf(unsigned nType)
{
    switch (nType & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}
} // namespace

int CQtMessageBoxes::MessageBox(const std::string& strText, const std::string& strCaption, unsigned nType)
{
    const bool bYesNo = (nType & MB_TYPEMASK) == MB_YESNO;
    QWidget* pParent =
        QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    QMessageBox box(IconOf(nType), QString::fromLocal8Bit(strCaption), QString::fromLocal8Bit(strText),
                    bYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, pParent);
    box.setTextFormat(Qt::PlainText);
    if (bYesNo) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    const int nButton = box.exec();
    if (!bYesNo)
        return IDOK;
    return nButton == QMessageBox::Yes ? IDYES : IDNO;
}
