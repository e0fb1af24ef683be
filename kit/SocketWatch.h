#pragma once
// Readiness of one socket, reported on the thread that watches it from that
// thread's Qt event loop.
//
// On Linux all the watches of a thread share one epoll descriptor, which Qt's
// loop watches as a single descriptor: a wake-up costs the same with a
// thousand mostly idle connections as with one, where one Qt notifier per
// socket would have every wake-up poll every socket. Elsewhere each watch is a
// pair of Qt notifiers, behind the same interface.

#include <cstdint>
#include <memory>

class ISocketWatchSink
{
public:
    virtual void OnWatchReadable() = 0; // data, the end of the stream, or an error
    virtual void OnWatchWritable() = 0;
    // A connect that failed with nError, which the watch has read off the
    // socket itself (Windows: a failure the system may never post); reading
    // it may have cleared it, so it comes along.
    virtual void OnWatchConnectFailed(int nError) = 0;

protected:
    ~ISocketWatchSink() = default;
};

class CSocketWatch
{
public:
    // Both directions start disabled. The sink must outlive the watch; the
    // watch may be destroyed from within one of the sink's calls.
    CSocketWatch(int hSocket, ISocketWatchSink& sink);
    ~CSocketWatch();
    CSocketWatch(const CSocketWatch&) = delete;
    CSocketWatch& operator=(const CSocketWatch&) = delete;

    void EnableRead(bool bEnable);
    void EnableWrite(bool bEnable);

    struct SImpl;

private:
    std::unique_ptr<SImpl> m_pImpl;
};
