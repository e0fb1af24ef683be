#pragma once
// The main dialog's commands in one menu with two ways in: the context menu
// (a right click, the Menu key, Shift+F10) and the More button.

#include <QMenu>

class CCommandMenu : public QMenu
{
public:
    // bHistory: the dialog keeps a history, so History… is offered.
    CCommandMenu(QWidget* pParent, bool bHistory);

    // Shows the menu at posGlobal, with Stop transfer, Copy details and Copy
    // SHA-256 as they can be used now; the chosen command's id (IDM_…), or 0.
    unsigned Choose(const QPoint& posGlobal, bool bStop, bool bCopy, bool bCopySha);

private:
    QAction* m_pStopAction = nullptr;
    QAction* m_pCopyAction = nullptr;
    QAction* m_pCopyShaAction = nullptr;
};
