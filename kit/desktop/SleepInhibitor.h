#pragma once
// Keeps the machine from suspending while a transfer runs: a suspend in the
// middle of a rescue kills it. One interface; each system's way beside it,
// named for the system:
// - SleepInhibitorLinux.cpp asks the desktop's session services over D-Bus
//   (logind's sleep and idle lock; the screen saver's idle inhibition where
//   logind is not reachable) and does silently nothing where neither answers.
//   It never waits for a bus: the requests are asynchronous, and a release
//   that comes before the answer drops the lock as soon as it arrives.
// - SleepInhibitorWin.cpp makes a power request with the reason
//   (`powercfg /requests` shows it), which takes effect at once.

#include <QObject>
#include <QString>
#include <memory>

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
    bool IsPending() const;

private:
    struct SState; // each system's own
    std::unique_ptr<SState> m_pState;
};
