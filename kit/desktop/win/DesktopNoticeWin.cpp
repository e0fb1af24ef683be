#include "kit/desktop/DesktopNotice.h"

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace {
// How long the balloon, and with it the tray icon, stays.
constexpr int BALLOON_MS = 15000;
} // namespace

struct CDesktopNotice::SState
{
    QPointer<QWidget> pWindow;
    QPointer<QSystemTrayIcon> pIcon;
};

CDesktopNotice::CDesktopNotice(QWidget* pWindow) : QObject(pWindow), m_pState(std::make_unique<SState>())
{
    m_pState->pWindow = pWindow;
}

CDesktopNotice::~CDesktopNotice()
{
    delete m_pState->pIcon;
}

void CDesktopNotice::Show(const QString& strTitle, const QString& strText, bool bFailed)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // The program keeps no icon in the tray; one is shown for the balloon
    // alone and removed with it.
    delete m_pState->pIcon;
    auto* pIcon = new QSystemTrayIcon(QApplication::windowIcon(), this);
    m_pState->pIcon = pIcon;
    pIcon->setToolTip(strTitle);
    pIcon->show();
    pIcon->showMessage(strTitle, strText, bFailed ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                       BALLOON_MS);
    const auto remove = [pIcon] {
        pIcon->hide();
        pIcon->deleteLater();
    };
    connect(pIcon, &QSystemTrayIcon::messageClicked, this, [this, remove] {
        if (QWidget* pWindow = m_pState->pWindow) {
            pWindow->raise();
            pWindow->activateWindow();
        }
        remove();
    });
    QTimer::singleShot(BALLOON_MS, pIcon, remove);
}
