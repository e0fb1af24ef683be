#include "app/CommandMenu.h"

#include "app/dialogkit/DialogTemplate.h"
#include "resources/Resource.h"

namespace {
QAction* AddCommand(QMenu& menu, int nString, unsigned nCommand)
{
    QAction* pAction = menu.addAction(QString::fromUtf8(LoadStringResource(nString)));
    pAction->setData(nCommand);
    return pAction;
}
} // namespace

CCommandMenu::CCommandMenu(QWidget* pParent, bool bHistory) : QMenu(pParent)
{
    m_pStopAction = AddCommand(*this, IDS_STOPTRANSFER, IDM_STOPTRANSFER);
    m_pCopyAction = AddCommand(*this, IDS_COPYDETAILS, IDM_COPYDETAILS);
    m_pCopyShaAction = AddCommand(*this, IDS_COPYSHA256, IDM_COPYSHA256);
    AddCommand(*this, IDS_FINDMCUS, IDM_FINDMCUS);
    if (bHistory)
        AddCommand(*this, IDS_HISTORY, IDM_HISTORY);
    // This platform's window menu is the dialog's context menu.
    if (const std::string strAbout = LoadStringResource(IDS_ABOUTBOX); !strAbout.empty()) {
        addSeparator();
        AddCommand(*this, IDS_ABOUTBOX, IDM_ABOUTBOX);
    }
}

unsigned CCommandMenu::Choose(const QPoint& posGlobal, bool bStop, bool bCopy, bool bCopySha)
{
    m_pStopAction->setEnabled(bStop);
    m_pCopyAction->setEnabled(bCopy);
    m_pCopyShaAction->setEnabled(bCopySha);
    const QAction* pAction = exec(posGlobal);
    return pAction ? pAction->data().toUInt() : 0;
}
