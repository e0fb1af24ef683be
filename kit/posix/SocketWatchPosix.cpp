#include "kit/SocketWatch.h"

#include "kit/CmdTarget.h"

#include <QSocketNotifier>

#ifdef __linux__

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>
#include <unordered_map>

namespace {
constexpr int EVENTS_PER_WAKE = 256;

// One per thread that watches sockets; it lives to the end of the process, as
// its Qt notifier may be needed by an event loop until then.
class CEpollLoop
{
public:
    static CEpollLoop& ForThisThread()
    {
        thread_local CEpollLoop* t_pLoop = new CEpollLoop;
        return *t_pLoop;
    }

    struct SEntry
    {
        int hSocket;
        ISocketWatchSink* pSink;
        std::uint32_t nWanted = 0;     // EPOLLIN / EPOLLOUT the owner asked for
        std::uint32_t nRegistered = 0; // what epoll has; 0: not registered
    };

    std::uint64_t Add(int hSocket, ISocketWatchSink& sink)
    {
        const std::uint64_t nId = ++m_nLastId;
        m_entries.emplace(nId, SEntry{hSocket, &sink});
        return nId;
    }

    void Remove(std::uint64_t nId)
    {
        const auto it = m_entries.find(nId);
        if (it == m_entries.end())
            return;
        if (it->second.nRegistered)
            ::epoll_ctl(m_hEpoll, EPOLL_CTL_DEL, it->second.hSocket, nullptr);
        m_entries.erase(it);
    }

    // Turning a direction on registers it at once; turning it off only takes
    // effect when epoll next reports it, so a handler that turns reading off
    // and on again around its work costs no system call.
    void Want(std::uint64_t nId, std::uint32_t nEvent, bool bEnable)
    {
        const auto it = m_entries.find(nId);
        if (it == m_entries.end())
            return;
        SEntry& e = it->second;
        e.nWanted = bEnable ? (e.nWanted | nEvent) : (e.nWanted & ~nEvent);
        if ((e.nWanted & ~e.nRegistered) != 0)
            Sync(nId, e);
    }

private:
    CEpollLoop() : m_hEpoll(::epoll_create1(EPOLL_CLOEXEC))
    {
        m_pNotifier = new QSocketNotifier(m_hEpoll, QSocketNotifier::Read);
        QObject::connect(m_pNotifier, &QSocketNotifier::activated, m_pNotifier, [this] { Dispatch(); });
    }

    void Sync(std::uint64_t nId, SEntry& e)
    {
        if (e.nWanted == e.nRegistered)
            return;
        epoll_event ev{};
        ev.events = e.nWanted;
        ev.data.u64 = nId;
        const int nOp = e.nWanted == 0 ? EPOLL_CTL_DEL : e.nRegistered == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        const int r = ::epoll_ctl(m_hEpoll, nOp, e.hSocket, nOp == EPOLL_CTL_DEL ? nullptr : &ev);
        if (r == 0 || (errno == ENOENT && nOp == EPOLL_CTL_DEL))
            e.nRegistered = e.nWanted;
    }

    void Dispatch()
    {
        epoll_event events[EVENTS_PER_WAKE];
        const int n = ::epoll_wait(m_hEpoll, events, EVENTS_PER_WAKE, 0);
        for (int i = 0; i < n; ++i) {
            const std::uint64_t nId = events[i].data.u64;
            const std::uint32_t nGot = events[i].events;
            // Like a Qt notifier: an error or hang-up is reported in both
            // directions that are wanted, writable first. Every call may end
            // or destroy the watch, so it is looked up again before each.
            if (nGot & (EPOLLOUT | EPOLLERR | EPOLLHUP))
                Deliver(nId, EPOLLOUT);
            if (nGot & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP))
                Deliver(nId, EPOLLIN);
            KitServeQueuedCalls();
        }
    }

    void Deliver(std::uint64_t nId, std::uint32_t nEvent)
    {
        const auto it = m_entries.find(nId);
        if (it == m_entries.end())
            return;
        SEntry& e = it->second;
        if (!(e.nWanted & nEvent)) {
            Sync(nId, e); // turned off since: now epoll learns it
            return;
        }
        if (nEvent == EPOLLOUT)
            e.pSink->OnWatchWritable();
        else
            e.pSink->OnWatchReadable();
    }

    int m_hEpoll;
    QSocketNotifier* m_pNotifier;
    std::unordered_map<std::uint64_t, SEntry> m_entries;
    std::uint64_t m_nLastId = 0;
};
} // namespace

struct CSocketWatch::SImpl
{
    CEpollLoop& loop;
    std::uint64_t nId;
};

CSocketWatch::CSocketWatch(int hSocket, ISocketWatchSink& sink)
{
    CEpollLoop& loop = CEpollLoop::ForThisThread();
    m_pImpl.reset(new SImpl{loop, loop.Add(hSocket, sink)});
}

CSocketWatch::~CSocketWatch()
{
    m_pImpl->loop.Remove(m_pImpl->nId);
}

void CSocketWatch::EnableRead(bool bEnable)
{
    m_pImpl->loop.Want(m_pImpl->nId, EPOLLIN, bEnable);
}

void CSocketWatch::EnableWrite(bool bEnable)
{
    m_pImpl->loop.Want(m_pImpl->nId, EPOLLOUT, bEnable);
}

#else

struct CSocketWatch::SImpl
{
    QSocketNotifier* pRead;
    QSocketNotifier* pWrite;
};

CSocketWatch::CSocketWatch(int hSocket, ISocketWatchSink& sink)
    : m_pImpl(new SImpl{new QSocketNotifier(hSocket, QSocketNotifier::Read),
                        new QSocketNotifier(hSocket, QSocketNotifier::Write)})
{
    for (QSocketNotifier* p : {m_pImpl->pRead, m_pImpl->pWrite})
        p->setEnabled(false);
    QObject::connect(m_pImpl->pRead, &QSocketNotifier::activated, m_pImpl->pRead,
                     [&sink] { sink.OnWatchReadable(); });
    QObject::connect(m_pImpl->pWrite, &QSocketNotifier::activated, m_pImpl->pWrite,
                     [&sink] { sink.OnWatchWritable(); });
}

CSocketWatch::~CSocketWatch()
{
    // deleteLater: the watch may go from within one of these notifiers' handlers.
    for (QSocketNotifier* p : {m_pImpl->pRead, m_pImpl->pWrite}) {
        p->setEnabled(false);
        p->deleteLater();
    }
}

void CSocketWatch::EnableRead(bool bEnable)
{
    m_pImpl->pRead->setEnabled(bEnable);
}

void CSocketWatch::EnableWrite(bool bEnable)
{
    m_pImpl->pWrite->setEnabled(bEnable);
}

#endif
