#pragma once
// A notice on the desktop that a long transfer has ended, for a technician
// who turned to other work: one interface, each system's way beside it.
// - DesktopNoticeLinux.cpp asks the desktop's notification service
//   (org.freedesktop.Notifications) over the session bus, without waiting
//   for its answer, and does nothing where there is no session bus.
// - DesktopNoticeWin.cpp shows the tray's balloon, with a tray icon that
//   exists only while the balloon is up.
// The dialog reaches it through IDesktopNotice, so that a test can stand in
// for the one part of a person's desktop it cannot drive.

#include <memory>

#include <QObject>
#include <QString>

class QWidget;

class IDesktopNotice
{
public:
    virtual ~IDesktopNotice() = default;
    // strTitle: the program's window title; strText: how the transfer ended.
    virtual void Show(const QString& strTitle, const QString& strText, bool bFailed) = 0;
};

class CDesktopNotice final : public QObject, public IDesktopNotice
{
    Q_OBJECT
public:
    // pWindow is raised when the notice is clicked, where the system says so.
    explicit CDesktopNotice(QWidget* pWindow);
    ~CDesktopNotice() override;
    void Show(const QString& strTitle, const QString& strText, bool bFailed) override;

private:
    struct SState; // each system's own
    std::unique_ptr<SState> m_pState;
};
