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
//
// But Qt asks for a notifier's events (WSAAsyncSelect) only when it handles
// the message it posts as the notifier is enabled, after Connect has
// returned, and FD_CONNECT is posted once, as the connect ends: a connect
// refused before then would never be told, and would end as the connect
// timeout instead of "refused". So once the write notifier is asked for, the
// watch reads SO_ERROR itself from a zero-delay timer, after the posted
// message, and once more on the turn after, in case Qt's message came second.

namespace {
constexpr int POLL_MS = 100;
constexpr int CONNECT_CHECKS = 2;
bool g_bSelfPollUnderWine = true;

// Wine's ntdll exports its version; Windows' has no such export.
bool IsUnderWine()
{
    static const bool s_bWine = [] {
        const HMODULE hNtdll = ::GetModuleHandleW(L"ntdll.dll");
        return hNtdll != nullptr && ::GetProcAddress(hNtdll, "wine_get_version") != nullptr;
    }();
    return s_bWine;
}

// The error a connect left on the socket, 0 for none yet. Reading it clears
// it: the caller passes it on.
int TakeConnectError(SOCKET s)
{
    int nError = 0;
    int nLen = sizeof nError;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&nError), &nLen) != 0)
        return 0;
    return nError;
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
    QTimer* pConnectCheck;
    int nChecksLeft = 0;
    int nConnectError = 0; // read off the socket, and so passed on every time

    // A writable wait ends with the connect: a failure taken off the socket
    // goes to the sink with its code.
    void Writable(ISocketWatchSink& sink)
    {
        if (nConnectError != 0)
            sink.OnWatchConnectFailed(nConnectError);
        else
            sink.OnWatchWritable();
    }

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
                            IsUnderWine() && g_bSelfPollUnderWine ? new QTimer : nullptr, new QTimer});
    for (QSocketNotifier* p : {m_pImpl->pRead, m_pImpl->pWrite})
        p->setEnabled(false);
    // Calls queued while a socket event was handled are served before the
    // next one, as the Linux watch does between the events of one wake-up.
    QObject::connect(m_pImpl->pRead, &QSocketNotifier::activated, m_pImpl->pRead, [&sink] {
        sink.OnWatchReadable();
        KitServeQueuedCalls();
    });
    QObject::connect(m_pImpl->pWrite, &QSocketNotifier::activated, m_pImpl->pWrite,
                     [p = m_pImpl.get(), &sink] {
                         p->Writable(sink);
                         KitServeQueuedCalls();
                     });
    m_pImpl->pConnectCheck->setSingleShot(true);
    m_pImpl->pConnectCheck->setInterval(0);
    // The sink may destroy the watch: nothing of it is touched after the call.
    QObject::connect(m_pImpl->pConnectCheck, &QTimer::timeout, m_pImpl->pConnectCheck,
                     [p = m_pImpl.get(), &sink] {
                         if (!p->pWrite->isEnabled())
                             return;
                         if (p->nConnectError == 0)
                             p->nConnectError = TakeConnectError(p->hSocket);
                         if (p->nConnectError != 0) {
                             p->Writable(sink);
                             KitServeQueuedCalls();
                         } else if (--p->nChecksLeft > 0) {
                             p->pConnectCheck->start();
                         }
                     });
    if (!m_pImpl->pPoll)
        return;
    m_pImpl->pPoll->setInterval(POLL_MS);
    // The sink may destroy the watch: nothing of it is touched after the call.
    QObject::connect(m_pImpl->pPoll, &QTimer::timeout, m_pImpl->pPoll, [p = m_pImpl.get(), &sink] {
        if (p->pWrite->isEnabled() && IsReady(p->hSocket, true))
            p->Writable(sink);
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
    m_pImpl->pConnectCheck->stop();
    m_pImpl->pConnectCheck->deleteLater();
}

void CSocketWatch::EnableRead(bool bEnable)
{
    m_pImpl->pRead->setEnabled(bEnable);
    m_pImpl->UpdatePoll();
}

void CSocketWatch::EnableWrite(bool bEnable)
{
    const bool bAsked = bEnable && !m_pImpl->pWrite->isEnabled();
    m_pImpl->pWrite->setEnabled(bEnable);
    m_pImpl->UpdatePoll();
    if (bAsked) {
        m_pImpl->nChecksLeft = CONNECT_CHECKS;
        m_pImpl->pConnectCheck->start();
    } else if (!bEnable) {
        m_pImpl->pConnectCheck->stop();
    }
}

void KitSetSelfPollUnderWine(bool bOn)
{
    g_bSelfPollUnderWine = bOn;
}
