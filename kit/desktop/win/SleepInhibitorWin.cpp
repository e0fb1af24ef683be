#include "kit/desktop/SleepInhibitor.h"

#include "kit/UnicodeText.h"
#include "kit/desktop/KeepAwake.h"

struct CSleepInhibitor::SState
{
    CKeepAwake keepAwake;
};

CSleepInhibitor::CSleepInhibitor(QObject* pParent) : QObject(pParent), m_pState(std::make_unique<SState>()) {}

CSleepInhibitor::~CSleepInhibitor()
{
    Release();
}

bool CSleepInhibitor::IsHeld() const
{
    return m_pState->keepAwake.IsHeld();
}

bool CSleepInhibitor::IsPending() const
{
    return false; // the system takes the request at once
}

void CSleepInhibitor::Acquire(const QString& strWhy)
{
    m_pState->keepAwake.Acquire(KitUtf8FromQString(strWhy));
}

void CSleepInhibitor::Release()
{
    m_pState->keepAwake.Release();
}
