#include "app/QtMessageBoxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include "kit/UnicodeText.h"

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

int CQtMessageBoxes::MinimumWidthFor(const QString& strCaption)
{
    // The caption's own width plus room for the title bar's icon and buttons.
    constexpr int TITLE_BAR_EXTRAS = 140;
    return QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(strCaption) +
           TITLE_BAR_EXTRAS;
}

int CQtMessageBoxes::MessageBox(const std::string& strText, const std::string& strCaption, unsigned nType)
{
    const bool bYesNo = (nType & MB_TYPEMASK) == MB_YESNO;
    QWidget* pParent =
        QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    QMessageBox box(IconOf(nType), KitQStringFromUtf8(strCaption), KitQStringFromUtf8(strText),
                    bYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, pParent);
    box.setTextFormat(Qt::PlainText);
    // The box takes the width of its text; a short text under a long caption
    // would have the caption cut by the window manager.
    if (auto* pGrid = qobject_cast<QGridLayout*>(box.layout()))
        pGrid->addItem(
            new QSpacerItem(MinimumWidthFor(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            pGrid->rowCount(), 0, 1, pGrid->columnCount());
    if (bYesNo) {
        box.setDefaultButton((nType & MB_DEFMASK) == MB_DEFBUTTON2 ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    SOpenBox open{&box, false};
    m_open.push_back(&open);
    const int nButton = box.exec();
    std::erase(m_open, &open);
    if (open.bClosed)
        return IDCANCEL;
    if (!bYesNo)
        return IDOK;
    return nButton == QMessageBox::Yes ? IDYES : IDNO;
}

bool CQtMessageBoxes::CloseBox()
{
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
        if (!(*it)->bClosed) {
            (*it)->bClosed = true;
            // Hidden at once; its exec returns once the calls nested in its
            // event loop have returned.
            (*it)->pBox->done(QMessageBox::Cancel);
            return true;
        }
    }
    return false;
}
