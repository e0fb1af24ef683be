#pragma once
// The operator's message boxes: real QMessageBox dialogs, modal over the
// window that is active when they are asked for.

#include <vector>

#include <QString>

#include "kit/MessageBox.h"

class QMessageBox;

class CQtMessageBoxes final : public IMessageBoxes
{
public:
    int MessageBox(const std::string& strText, const std::string& strCaption, unsigned nType) override;
    bool CloseBox() override;
    // The least width of a box under that caption.
    static int MinimumWidthFor(const QString& strCaption);

private:
    struct SOpenBox
    {
        QMessageBox* pBox;
        bool bClosed;
    };
    // Innermost last: a box's exec runs nested in the one opened before it.
    std::vector<SOpenBox*> m_open;
};
