#pragma once
// Keeps the machine from suspending while a transfer runs: a suspend in the
// middle of a rescue kills it. On Linux it asks the desktop's session services
// over D-Bus (logind's sleep and idle lock; the screen saver's idle inhibition
// where logind is not reachable) and does silently nothing where neither
// answers. Never waits for a bus: the requests are asynchronous, and a release
// that comes before the answer drops the lock as soon as it arrives. On
// Windows it tells the system that the program needs it awake, which takes
// effect at once.

#ifndef _WIN32
#include <QDBusUnixFileDescriptor>
#endif
#include <QObject>
#include <QString>

class CSleepInhibitor : public QObject
{
    Q_OBJECT
public:
    explicit CSleepInhibitor(QObject* pParent = nullptr);
    ~CSleepInhibitor() override;

    void Acquire(const QString& strWhy);
    void Release();
    // True while a service holds a lock for this program.
    bool IsHeld() const;
    // True while a request is on its way.
    bool IsPending() const { return m_nPending > 0; }

private:
    QString m_strWhy;
    bool m_bWanted = false;
    int m_nPending = 0;
#ifndef _WIN32
    void AskLogind();
    void AskScreenSaver();
    void Drop();

    unsigned m_nGeneration = 0;     // answers to an older Acquire are dropped
    QDBusUnixFileDescriptor m_lock; // logind's: the lock lasts while it is open
    quint32 m_nCookie = 0;          // the screen saver's
    bool m_bCookie = false;
#endif
};
