#pragma once
// The operator's message boxes: real QMessageBox dialogs, modal over the
// window that is active when they are asked for; a box that opens on the
// transfer's account (MB_UNASKED) is modal over the main window instead, and
// takes no input for a moment.

#include <chrono>
#include <vector>

#include <QPointer>
#include <QString>
// QPointer's assignment needs the whole class, not a declaration.
#include <QWidget>

#include "kit/MessageBox.h"

class QMessageBox;

class CQtMessageBoxes final : public IMessageBoxes
{
public:
    // Long enough for a click or a key already on its way to land on nothing;
    // short enough that nobody waits for it.
    static constexpr std::chrono::milliseconds UNASKED_GUARD{500};

    int MessageBox(const std::string& strText, const std::string& strCaption, unsigned nType) override;
    bool CloseBox() override;
    // The least width of a box under that caption.
    static int MinimumWidthFor(const QString& strCaption);

    // The window that boxes opened unasked belong to: the program's main
    // window, whichever of its windows is active when they open.
    // (Out of line: QPointer's assignment needs QWidget complete.)
    void SetMainWindow(QWidget* pWindow);
    // For how long a box opened unasked ignores its buttons, keys and its
    // caption's close button.
    void SetUnaskedGuard(std::chrono::milliseconds guard) { m_guard = guard; }

private:
    struct SOpenBox
    {
        QMessageBox* pBox;
        bool bClosed;
    };
    // Innermost last: a box's exec runs nested in the one opened before it.
    std::vector<SOpenBox*> m_open;
    QPointer<QWidget> m_pMainWindow;
    std::chrono::milliseconds m_guard = UNASKED_GUARD;
};
