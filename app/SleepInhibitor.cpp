#include "app/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "kit/MessageBox.h"

namespace {
const QString LOGIND_SERVICE = QStringLiteral("org.freedesktop.login1");
const QString LOGIND_PATH = QStringLiteral("/org/freedesktop/login1");
const QString LOGIND_INTERFACE = QStringLiteral("org.freedesktop.login1.Manager");
const QString SCREENSAVER_SERVICE = QStringLiteral("org.freedesktop.ScreenSaver");
const QString SCREENSAVER_PATH = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString SCREENSAVER_INTERFACE = QStringLiteral("org.freedesktop.ScreenSaver");
} // namespace

CSleepInhibitor::CSleepInhibitor(QObject* pParent) : QObject(pParent) {}

bool CSleepInhibitor::IsHeld() const
{
    return m_lock.isValid() || m_bCookie;
}

CSleepInhibitor::~CSleepInhibitor()
{
    Release();
}

void CSleepInhibitor::Acquire(const QString& strWhy)
{
    if (m_bWanted)
        return;
    m_bWanted = true;
    m_strWhy = strWhy;
    ++m_nGeneration;
    if (!IsHeld())
        AskLogind();
}

void CSleepInhibitor::Release()
{
    m_bWanted = false;
    ++m_nGeneration;
    Drop();
}

void CSleepInhibitor::Drop()
{
    m_lock = QDBusUnixFileDescriptor(); // closing the descriptor ends logind's lock
    if (m_bCookie) {
        m_bCookie = false;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            bus.asyncCall(QDBusMessage::createMethodCall(SCREENSAVER_SERVICE, SCREENSAVER_PATH,
                                                         SCREENSAVER_INTERFACE, QStringLiteral("UnInhibit"))
                          << m_nCookie);
    }
}

void CSleepInhibitor::AskLogind()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        AskScreenSaver();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(LOGIND_SERVICE, LOGIND_PATH, LOGIND_INTERFACE,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QString::fromStdString(AfxGetAppName()) << m_strWhy
         << QStringLiteral("block");
    auto* pWatcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    ++m_nPending;
    const unsigned nGeneration = m_nGeneration;
    connect(pWatcher, &QDBusPendingCallWatcher::finished, this, [this, pWatcher, nGeneration] {
        pWatcher->deleteLater();
        --m_nPending;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *pWatcher;
        if (nGeneration != m_nGeneration)
            return; // released meanwhile: the descriptor in the reply closes with it
        if (reply.isError() || !reply.value().isValid()) {
            AskScreenSaver();
            return;
        }
        m_lock = reply.value();
    });
}

void CSleepInhibitor::AskScreenSaver()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(SCREENSAVER_SERVICE, SCREENSAVER_PATH,
                                                       SCREENSAVER_INTERFACE, QStringLiteral("Inhibit"));
    call << QString::fromStdString(AfxGetAppName()) << m_strWhy;
    auto* pWatcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    ++m_nPending;
    const unsigned nGeneration = m_nGeneration;
    connect(pWatcher, &QDBusPendingCallWatcher::finished, this, [this, pWatcher, nGeneration] {
        pWatcher->deleteLater();
        --m_nPending;
        const QDBusPendingReply<quint32> reply = *pWatcher;
        if (reply.isError())
            return;
        m_nCookie = reply.value();
        m_bCookie = true;
        if (nGeneration != m_nGeneration)
            Drop(); // released meanwhile: give the cookie straight back
    });
}
