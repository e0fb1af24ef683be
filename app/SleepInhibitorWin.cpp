#include "app/SleepInhibitor.h"

#include "kit/KeepAwake.h"

struct CSleepInhibitor::SState
{
    bool bWanted = false;
};

CSleepInhibitor::CSleepInhibitor(QObject* pParent) : QObject(pParent), m_pState(std::make_unique<SState>()) {}

CSleepInhibitor::~CSleepInhibitor()
{
    Release();
}

bool CSleepInhibitor::IsHeld() const
{
    return m_pState->bWanted;
}

bool CSleepInhibitor::IsPending() const
{
    return false; // the system takes the request at once
}

void CSleepInhibitor::Acquire(const QString&)
{
    if (m_pState->bWanted)
        return;
    m_pState->bWanted = KitKeepSystemAwake(true);
}

void CSleepInhibitor::Release()
{
    if (m_pState->bWanted)
        KitKeepSystemAwake(false);
    m_pState->bWanted = false;
}
