#pragma once
// The dialog's handle on its progress bar. A position past the end of the
// range shows the bar full (a bare QProgressBar would ignore it).

#include <algorithm>

#include <QProgressBar>

class CProgressCtrl
{
public:
    void Attach(QProgressBar* pBar) { m_pBar = pBar; }
    QProgressBar* GetBar() const { return m_pBar; }

    // A bar never set yet shows the start of the range, not Qt's "no value".
    void SetRange(int nLower, int nUpper)
    {
        m_pBar->setRange(nLower, nUpper);
        SetPos(m_pBar->value());
    }
    void SetPos(int nPos) { m_pBar->setValue(std::clamp(nPos, m_pBar->minimum(), m_pBar->maximum())); }
    int GetPos() const { return m_pBar->value(); }

private:
    QProgressBar* m_pBar = nullptr;
};
