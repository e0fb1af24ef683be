#include "kit/desktop/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include "kit/MessageBox.h"

namespace {
const QString LOGIND_SERVICE = QStringLiteral("org.freedesktop.login1");
const QString LOGIND_PATH = QStringLiteral("/org/freedesktop/login1");
const QString LOGIND_INTERFACE = QStringLiteral("org.freedesktop.login1.Manager");
const QString SCREENSAVER_SERVICE = QStringLiteral("org.freedesktop.ScreenSaver");
const QString SCREENSAVER_PATH = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString SCREENSAVER_INTERFACE = QStringLiteral("org.freedesktop.ScreenSaver");
} // namespace

struct CSleepInhibitor::SState
{
    explicit SState(CSleepInhibitor& owner_) : owner(owner_) {}
    void AskLogind();
    void AskScreenSaver();
    void Drop();

    CSleepInhibitor& owner; // the context of the bus's answers
    QString strWhy;
    bool bWanted = false;
    int nPending = 0;
    unsigned nGeneration = 0;     // answers to an older Acquire are dropped
    QDBusUnixFileDescriptor lock; // logind's: the lock lasts while it is open
    quint32 nCookie = 0;          // the screen saver's
    bool bCookie = false;
};

CSleepInhibitor::CSleepInhibitor(QObject* pParent)
    : QObject(pParent), m_pState(std::make_unique<SState>(*this))
{
}

bool CSleepInhibitor::IsHeld() const
{
    return m_pState->lock.isValid() || m_pState->bCookie;
}

bool CSleepInhibitor::IsPending() const
{
    return m_pState->nPending > 0;
}

CSleepInhibitor::~CSleepInhibitor()
{
    Release();
}

void CSleepInhibitor::Acquire(const QString& strWhy)
{
    SState& s = *m_pState;
    if (s.bWanted)
        return;
    s.bWanted = true;
    s.strWhy = strWhy;
    ++s.nGeneration;
    if (!IsHeld())
        s.AskLogind();
}

void CSleepInhibitor::Release()
{
    m_pState->bWanted = false;
    ++m_pState->nGeneration;
    m_pState->Drop();
}

void CSleepInhibitor::SState::Drop()
{
    lock = QDBusUnixFileDescriptor(); // closing the descriptor ends logind's lock
    if (bCookie) {
        bCookie = false;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            bus.asyncCall(QDBusMessage::createMethodCall(SCREENSAVER_SERVICE, SCREENSAVER_PATH,
                                                         SCREENSAVER_INTERFACE, QStringLiteral("UnInhibit"))
                          << nCookie);
    }
}

void CSleepInhibitor::SState::AskLogind()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        AskScreenSaver();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(LOGIND_SERVICE, LOGIND_PATH, LOGIND_INTERFACE,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QString::fromStdString(AfxGetAppName()) << strWhy
         << QStringLiteral("block");
    auto* pWatcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &owner);
    ++nPending;
    const unsigned nAsked = nGeneration;
    QObject::connect(pWatcher, &QDBusPendingCallWatcher::finished, &owner, [this, pWatcher, nAsked] {
        pWatcher->deleteLater();
        --nPending;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *pWatcher;
        if (nAsked != nGeneration)
            return; // released meanwhile: the descriptor in the reply closes with it
        if (reply.isError() || !reply.value().isValid()) {
            AskScreenSaver();
            return;
        }
        lock = reply.value();
    });
}

void CSleepInhibitor::SState::AskScreenSaver()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(SCREENSAVER_SERVICE, SCREENSAVER_PATH,
                                                       SCREENSAVER_INTERFACE, QStringLiteral("Inhibit"));
    call << QString::fromStdString(AfxGetAppName()) << strWhy;
    auto* pWatcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &owner);
    ++nPending;
    const unsigned nAsked = nGeneration;
    QObject::connect(pWatcher, &QDBusPendingCallWatcher::finished, &owner, [this, pWatcher, nAsked] {
        pWatcher->deleteLater();
        --nPending;
        const QDBusPendingReply<quint32> reply = *pWatcher;
        if (reply.isError())
            return;
        nCookie = reply.value();
        bCookie = true;
        if (nAsked != nGeneration)
            Drop(); // released meanwhile: give the cookie straight back
    });
}
