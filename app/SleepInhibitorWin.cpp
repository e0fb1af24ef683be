#include "app/SleepInhibitor.h"

#include "kit/KeepAwake.h"

CSleepInhibitor::CSleepInhibitor(QObject* pParent) : QObject(pParent) {}

CSleepInhibitor::~CSleepInhibitor()
{
    Release();
}

bool CSleepInhibitor::IsHeld() const
{
    return m_bWanted;
}

void CSleepInhibitor::Acquire(const QString& strWhy)
{
    if (m_bWanted)
        return;
    m_strWhy = strWhy;
    m_bWanted = KitKeepSystemAwake(true);
}

void CSleepInhibitor::Release()
{
    if (m_bWanted)
        KitKeepSystemAwake(false);
    m_bWanted = false;
}
