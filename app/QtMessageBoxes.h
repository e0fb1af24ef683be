#pragma once
// The operator's message boxes: real QMessageBox dialogs, modal over the
// window that is active when they are asked for.

#include <QString>

#include "kit/MessageBox.h"

class CQtMessageBoxes final : public IMessageBoxes
{
public:
    int MessageBox(const std::string& strText, const std::string& strCaption, unsigned nType) override;
    // The least width of a box under that caption.
    static int MinimumWidthFor(const QString& strCaption);
};
