#include "kit/WakeSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

bool CWakeSignal::Open(std::function<void()> onWake)
{
    int pipe[2];
    if (::pipe2(pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    m_hRead = pipe[0];
    m_hWrite = pipe[1];
    auto* pNotifier = new QSocketNotifier(pipe[0], QSocketNotifier::Read);
    QObject::connect(pNotifier, &QSocketNotifier::activated, pNotifier,
                     [onWake = std::move(onWake)] { onWake(); });
    m_pContext = pNotifier;
    return true;
}

void CWakeSignal::Signal()
{
    if (m_hWrite < 0)
        return;
    const char c = 0;
    [[maybe_unused]] auto r = ::write(static_cast<int>(m_hWrite), &c, 1);
}

void CWakeSignal::Drain()
{
    // The pipe stays readable, and its notifier firing, until it is read empty.
    char buf[64];
    while (m_hRead >= 0 && ::read(static_cast<int>(m_hRead), buf, sizeof buf) > 0) {
    }
}
