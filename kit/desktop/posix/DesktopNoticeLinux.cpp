#include "kit/desktop/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace {
const QString NOTIFICATIONS_SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString NOTIFICATIONS_PATH = QStringLiteral("/org/freedesktop/Notifications");
// The urgency levels the freedesktop notification service knows.
constexpr unsigned char URGENCY_NORMAL = 1;
constexpr unsigned char URGENCY_CRITICAL = 2;
} // namespace

struct CDesktopNotice::SState
{
};

CDesktopNotice::CDesktopNotice(QWidget* pWindow) : QObject(pWindow), m_pState(std::make_unique<SState>()) {}

CDesktopNotice::~CDesktopNotice() = default;

void CDesktopNotice::Show(const QString& strTitle, const QString& strText, bool bFailed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH,
                                                       NOTIFICATIONS_SERVICE, QStringLiteral("Notify"));
    QVariantMap hints;
    hints[QStringLiteral("urgency")] = QVariant::fromValue(bFailed ? URGENCY_CRITICAL : URGENCY_NORMAL);
    hints[QStringLiteral("desktop-entry")] = QStringLiteral("rescue-client");
    // App name, no notice to replace, the icon, summary and body, no
    // actions, the hints, the server's own timeout. Never waited for: a
    // desktop without the service must not hold up the end of a rescue.
    call << strTitle << 0u << QStringLiteral("rescue-client") << strTitle << strText << QStringList() << hints
         << -1;
    bus.asyncCall(call);
}
