#include "kit/SocketWatch.h"

#include <QSocketNotifier>
#include <QTimer>

#include "kit/CmdTarget.h"
#include "kit/win/WinApi.h"

// One pair of Qt notifiers per socket, as Qt watches sockets on Windows.
// Wine's Winsock does not post every event: a refused connect or a reset
// connection may go unreported. So under wine, while a direction is wanted,
// the watch also looks for itself ten times a second. Windows posts those
// events (WSAAsyncSelect's FD_CONNECT and FD_CLOSE), so there the watch has no
// timer and costs no wake-ups (docs/windows.md).

namespace {
constexpr int POLL_MS = 100;

// Wine's ntdll exports its version; Windows' has no such export.
bool IsUnderWine()
{
    static const bool s_bWine = [] {
        const HMODULE hNtdll = ::GetModuleHandleW(L"ntdll.dll");
        return hNtdll != nullptr && ::GetProcAddress(hNtdll, "wine_get_version") != nullptr;
    }();
    return s_bWine;
}

// Whether the socket is ready, without waiting: writable or failed (the end of
// a connect), or readable (data, a waiting connection, the end of the stream,
// an error).
bool IsReady(SOCKET s, bool bWrite)
{
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval now{0, 0};
    return ::select(0, bWrite ? nullptr : &ready, bWrite ? &ready : nullptr, &failed, &now) > 0;
}
} // namespace

struct CSocketWatch::SImpl
{
    SOCKET hSocket;
    QSocketNotifier* pRead;
    QSocketNotifier* pWrite;
    QTimer* pPoll; // only under wine

    void UpdatePoll()
    {
        if (!pPoll)
            return;
        if (pRead->isEnabled() || pWrite->isEnabled()) {
            if (!pPoll->isActive())
                pPoll->start();
        } else {
            pPoll->stop();
        }
    }
};

CSocketWatch::CSocketWatch(int hSocket, ISocketWatchSink& sink)
{
    // Socket handles are kernel handles, which keep to 32 bits even in a 64-bit
    // process, so the kit's int holds one.
    const SOCKET s = static_cast<SOCKET>(static_cast<unsigned int>(hSocket));
    m_pImpl.reset(new SImpl{s, new QSocketNotifier(static_cast<qintptr>(s), QSocketNotifier::Read),
                            new QSocketNotifier(static_cast<qintptr>(s), QSocketNotifier::Write),
                            IsUnderWine() ? new QTimer : nullptr});
    for (QSocketNotifier* p : {m_pImpl->pRead, m_pImpl->pWrite})
        p->setEnabled(false);
    // Calls queued while a socket event was handled are served before the
    // next one, as the Linux watch does between the events of one wake-up.
    QObject::connect(m_pImpl->pRead, &QSocketNotifier::activated, m_pImpl->pRead, [&sink] {
        sink.OnWatchReadable();
        KitServeQueuedCalls();
    });
    QObject::connect(m_pImpl->pWrite, &QSocketNotifier::activated, m_pImpl->pWrite, [&sink] {
        sink.OnWatchWritable();
        KitServeQueuedCalls();
    });
    if (!m_pImpl->pPoll)
        return;
    m_pImpl->pPoll->setInterval(POLL_MS);
    // The sink may destroy the watch: nothing of it is touched after the call.
    QObject::connect(m_pImpl->pPoll, &QTimer::timeout, m_pImpl->pPoll, [p = m_pImpl.get(), &sink] {
        if (p->pWrite->isEnabled() && IsReady(p->hSocket, true))
            sink.OnWatchWritable();
        else if (p->pRead->isEnabled() && IsReady(p->hSocket, false))
            sink.OnWatchReadable();
        else
            return;
        KitServeQueuedCalls();
    });
}

CSocketWatch::~CSocketWatch()
{
    // deleteLater: the watch may go from within one of these objects' handlers.
    for (QSocketNotifier* p : {m_pImpl->pRead, m_pImpl->pWrite}) {
        p->setEnabled(false);
        p->deleteLater();
    }
    if (m_pImpl->pPoll) {
        m_pImpl->pPoll->stop();
        m_pImpl->pPoll->deleteLater();
    }
}

void CSocketWatch::EnableRead(bool bEnable)
{
    m_pImpl->pRead->setEnabled(bEnable);
    m_pImpl->UpdatePoll();
}

void CSocketWatch::EnableWrite(bool bEnable)
{
    m_pImpl->pWrite->setEnabled(bEnable);
    m_pImpl->UpdatePoll();
}
