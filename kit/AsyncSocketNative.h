#pragma once
// What CAsyncSocket asks of the system: one small call each, no state and no
// policy. kit/AsyncSocket.cpp holds every rule that is the same everywhere
// (the lifecycle, the handler and deferred-read logic, accept gating, argument
// checks, an address's spelling through kit/IPv4Text.h);
// kit/posix/AsyncSocketPosix.cpp and kit/win/AsyncSocketWin.cpp hold only the
// calls below.
//
// Every call that can fail returns 0 or the system's own error code (an errno
// value, or Winsock's code), untranslated: SocketKitError makes the kit's code
// of it. Handles are ints: a descriptor, or a Winsock handle, which keeps to
// 32 bits even in a 64-bit process.

#include <cstdint>

#include "kit/KitTypes.h"

namespace kit_native {
constexpr int INVALID_SOCKET_HANDLE = -1;

// The system's codes for what the socket reports of its own accord, and the
// one the engine tests for.
struct SSocketCodes
{
    int nNotSocket;           // a call on a socket that is not open
    int nNotConnected;        // a send, receive or shutdown on a socket that is not open
    int nIsConnected;         // an accept into a socket that is already open
    int nInvalid;             // an argument the call cannot take
    int nAddressNotAvailable; // a connect to the unspecified address
    int nInterrupted;         // a peek cut short by a signal: try again
    int nTimedOut;            // the peer stopped answering: the peer watch's verdict
    int nKeepAliveGaveUp;     // the system's keepalive gave the peer up (Windows has a code of its own)
};
extern const SSocketCodes SOCKET_CODES;

// The kit's code for a system's: a non-blocking call that has not finished,
// in any of the system's spellings, becomes WSAEWOULDBLOCK; others stay.
int SocketKitError(int nSystemError);

// A TCP socket over IPv4, non-blocking, not inherited by child processes.
int SocketOpen(int& hSocket);
// With bReuse, a listener's port is kept from being taken over by another
// socket. On Linux (SO_REUSEADDR) it also binds again at once while its last
// connections linger in TIME_WAIT. Windows has no option for both: its
// SO_EXCLUSIVEADDRUSE keeps others out, but refuses a new bind of the port
// (WSAEADDRINUSE) while connections the old listener accepted are still
// active, and SO_REUSEADDR would let any socket take the port over.
int SocketBind(int hSocket, std::uint32_t nAddress, UINT nPort, bool bReuse);
// Small control messages (start, end, reboot) should not wait for Nagle.
void SocketSetNoDelay(int hSocket);
// 0 when connected at once; WSAEWOULDBLOCK while the connect is under way.
int SocketConnect(int hSocket, std::uint32_t nAddress, UINT nPort);
// The error a finished connect left on the socket (0 for none).
int SocketPendingError(int hSocket);
int SocketListen(int hSocket, int nBacklog);
// A waiting connection, non-blocking and not inherited like SocketOpen's.
int SocketAccept(int hListener, int& hConnection);
int SocketGetName(int hSocket, bool bPeer, std::uint32_t& nAddress, UINT& nPort);

// Never waits, never raises a signal for a peer that has gone.
int SocketSend(int hSocket, const void* pBuf, int nLen, int& nSent);
int SocketReceive(int hSocket, void* pBuf, int nLen, int& nReceived);
// One byte looked at and left in place: nSeen 1 for data, 0 for the end of
// the stream.
int SocketPeek(int hSocket, int& nSeen);

enum class EShutDown
{
    Receives,
    Sends,
    Both,
};
int SocketShutDown(int hSocket, EShutDown how);
// Shuts down both ways first, so that a thread waiting in SocketWaitWritable
// wakes at once, then closes.
void SocketClose(int hSocket);
// Closes with a reset: unsent bytes are dropped and the peer reads no FIN.
void SocketAbort(int hSocket);

// --- what the peer watch (kit/AsyncSocket.cpp) asks of the system ---

// Keepalive: an idle connection is probed after nIdleMs without a word from
// the peer, then every nIntervalMs; the system gives it up after nProbes
// unanswered probes, or after KEEPALIVE_FIXED_PROBES where it takes no count.
// Times are rounded to what the system takes (whole seconds on Linux).
int SocketSetKeepAlive(int hSocket, unsigned nIdleMs, unsigned nIntervalMs, int nProbes);
// The probe count the system uses whatever it is told (Windows: 10), or 0
// where it takes nProbes.
extern const int KEEPALIVE_FIXED_PROBES;
// What else the system offers toward the watch's bound, each part best effort:
// Linux (from 6.15) caps the retransmission back-off at nProbeGapMs, so that a
// shut window is probed at least that often; Windows gives a connection up
// once a retransmission has gone unanswered for nBoundMs (TCP_MAXRT). Never
// the Linux send timeout: it also ends a peer that answers every window
// probe but keeps its window shut.
int SocketSetSilenceLimits(int hSocket, unsigned nBoundMs, unsigned nProbeGapMs);

// What the system can tell of the peer's answers, for the watch's rule.
struct SPeerHearing
{
    // Linux: the kernel's own time since the peer last acknowledged anything
    // (data, a window probe, a keepalive probe).
    bool bSilenceKnown = false;
    std::uint32_t nSilentMs = 0;
    // Windows: a sum of counters that move only when something comes from the
    // peer (bytes received, bytes acknowledged, duplicate acknowledgements);
    // the watch times it itself.
    bool bHeardCountKnown = false;
    std::uint64_t nHeardCount = 0;
    // What the peer has been asked and not yet answered: data sent and not
    // acknowledged (with its window open, on Windows), a window probe.
    bool bDataUnacknowledged = false;
    bool bProbeUnanswered = false;
    // Connected with nothing queued and nothing in flight: only keepalive asks
    // the peer anything then. Linux only: Windows' counters do not see
    // keepalive answers, so there its own keepalive gives such a peer up.
    bool bIdle = false;
};
// Fails where the system tells nothing (the watch then leaves the ruling to the
// system's own limits above).
int SocketReadHearing(int hSocket, SPeerHearing& hearing);

// Of the nHanded bytes given to SocketSend, how many the peer's TCP has
// acknowledged. Fails where the system cannot tell.
int SocketReadAcknowledged(int hSocket, std::uint64_t nHanded, std::uint64_t& nAcked);
// Asks for a receive buffer of nBytes; nHeld is what the system then holds.
int SocketSetReceiveBuffer(int hSocket, int nBytes, int& nHeld);

// Until the socket can take more bytes, it is shut down, or nMaxMs have passed.
void SocketWaitWritable(int hSocket, int nMaxMs);
} // namespace kit_native
