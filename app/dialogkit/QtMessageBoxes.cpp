#include "app/dialogkit/QtMessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>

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
// A box that opened while the operator's hand was on its way to something
// else: its buttons, and with them Enter, Escape and the mnemonics, stay off
// for the guard time, and so does the caption's close button. Then the
// default button takes the focus, as in a box the operator asked for.
class CGuardedMessageBox final : public QMessageBox
{
public:
    CGuardedMessageBox(Icon icon, const QString& strTitle, const QString& strText, StandardButtons buttons,
                       QWidget* pParent, bool bUnasked, std::chrono::milliseconds guard)
        : QMessageBox(icon, strTitle, strText, buttons, pParent), m_bUnasked(bUnasked), m_guard(guard)
    {
    }

protected:
    void showEvent(QShowEvent* pEvent) override
    {
        QMessageBox::showEvent(pEvent);
        if (!m_bUnasked || m_bStarted)
            return;
        m_bStarted = true;
        raise();
        activateWindow();
        if (m_guard.count() <= 0)
            return;
        m_bGuarded = true;
        for (QAbstractButton* pButton : buttons())
            pButton->setEnabled(false);
        QTimer::singleShot(m_guard, this, [this] { EndGuard(); });
    }
    void closeEvent(QCloseEvent* pEvent) override
    {
        if (m_bGuarded) {
            pEvent->ignore();
            return;
        }
        QMessageBox::closeEvent(pEvent);
    }

private:
    void EndGuard()
    {
        m_bGuarded = false;
        for (QAbstractButton* pButton : buttons())
            pButton->setEnabled(true);
        if (QPushButton* pDefault = defaultButton())
            pDefault->setFocus(Qt::OtherFocusReason);
    }

    bool m_bUnasked;
    std::chrono::milliseconds m_guard;
    bool m_bStarted = false;
    bool m_bGuarded = false;
};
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
    const bool bUnasked = (nType & MB_UNASKED) != 0;
    // A box the operator asked for belongs where the operator is; one that
    // opens on the transfer's account belongs to the transfer's window, never
    // to a Find or History window that happens to be active.
    QWidget* pParent =
        QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    if (bUnasked && m_pMainWindow)
        pParent = m_pMainWindow;
    CGuardedMessageBox box(IconOf(nType), KitQStringFromUtf8(strCaption), KitQStringFromUtf8(strText),
                           bYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, pParent, bUnasked,
                           m_guard);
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
    } else {
        // Named, so that the focus has somewhere to go once a guard ends.
        box.setDefaultButton(QMessageBox::Ok);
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

void CQtMessageBoxes::SetMainWindow(QWidget* pWindow)
{
    m_pMainWindow = pWindow;
}
