#include "kit/AsyncSocket.h"

#include <algorithm>
#include <optional>

#include <QTimer>

#include "kit/AsyncSocketNative.h"
#include "kit/Fault.h"
#include "kit/IPv4Text.h"
#include "kit/PeerWatch.h"

// The socket's rules, the same on every system; the system calls are behind
// kit/AsyncSocketNative.h.

using namespace kit_native;

namespace {
thread_local int t_nLastError = 0;

int SetError(int nError)
{
    t_nLastError = SocketKitError(nError);
    return -1;
}

} // namespace

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket()
{
    if (m_pbDestroyed)
        *m_pbDestroyed = true;
    CAsyncSocket::Close();
}

int CAsyncSocket::GetLastError()
{
    return t_nLastError;
}

bool CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent)
{
    int nFault;
    if (KitTakeFault(EFaultPoint::Socket, nFault))
        return SetError(nFault), false;
    if (nSocketType != SOCK_STREAM_TYPE || IsOpen())
        return SetError(SOCKET_CODES.nInvalid), false;
    int hSocket = INVALID_SOCKET_HANDLE;
    if (const int nError = SocketOpen(hSocket))
        return SetError(nError), false;
    if (nSocketPort != 0) {
        if (const int nError = SocketBind(hSocket, 0, nSocketPort, false)) {
            SocketClose(hSocket);
            return SetError(nError), false;
        }
    }
    Adopt(hSocket, lEvent);
    return true;
}

void CAsyncSocket::Adopt(int hSocket, long lEvent)
{
    SocketSetNoDelay(hSocket);
    {
        std::lock_guard lock(m_fdMutex);
        m_hSocket = hSocket;
        m_nHanded = 0;
        m_lastSendCount = {};
    }
    m_lEvent = lEvent;
    m_bReadEnded = false;
    m_bListening = false;
    m_pWatch = std::make_unique<CSocketWatch>(hSocket, static_cast<ISocketWatchSink&>(*this));
    ArmPeerWatch();
}

bool CAsyncSocket::Connect(const char* pszAddress, UINT nPort)
{
    int nFault;
    if (KitTakeFault(EFaultPoint::Connect, nFault))
        return SetError(nFault), false;
    if (!IsOpen())
        return SetError(SOCKET_CODES.nNotSocket), false;
    const auto address = pszAddress ? KitParseIPv4(pszAddress) : std::nullopt;
    if (!address || nPort > 65535)
        return SetError(SOCKET_CODES.nInvalid), false;
    const std::uint32_t nAddress = *address;
    // Linux would take 0.0.0.0 for this machine; an MCU is never reached that
    // way, and the platform this stands in for refuses it at once.
    if (nAddress == 0)
        return SetError(SOCKET_CODES.nAddressNotAvailable), false;
    // Completion, immediate or not, is reported through OnConnect once
    // writable. The watch listens before the connect starts: Windows reports
    // the end of a connect once, and only to whoever listens by then.
    m_bConnecting = true;
    EnableWrite(true);
    if (m_pPeerWatch) {
        m_pPeerWatch->m_rule.ConnectStarted(std::chrono::steady_clock::now());
        StartPeerWatch();
    }
    const int nError = SocketConnect(m_hSocket, nAddress, nPort);
    if (nError != 0 && nError != WSAEWOULDBLOCK) {
        m_bConnecting = false;
        EnableWrite(false);
        StopPeerWatch();
        return SetError(nError), false;
    }
    if (nError == 0)
        return true;
    return SetError(WSAEWOULDBLOCK), false;
}

int CAsyncSocket::Send(const void* pBuf, int nLen)
{
    int nFault;
    if (KitTakeFault(EFaultPoint::Send, nFault))
        return SetError(nFault);
    if (auto* pCapture = kit_detail::g_pSendCapture.load(std::memory_order_relaxed)) {
        const auto* p = static_cast<const std::uint8_t*>(pBuf);
        pCapture->insert(pCapture->end(), p, p + std::max(nLen, 0));
        return nLen;
    }
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket < 0)
        return SetError(SOCKET_CODES.nNotConnected);
    int nSent = 0;
    if (const int nError = SocketSend(m_hSocket, pBuf, nLen, nSent))
        return SetError(nError);
    m_nHanded += static_cast<std::uint64_t>(std::max(nSent, 0));
    return nSent;
}

CAsyncSocket::SSendCount CAsyncSocket::ReadSendCount()
{
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket >= 0)
        TakeLastSendCount();
    return m_lastSendCount;
}

void CAsyncSocket::HandleWaitingInput()
{
    if (m_bInHandler || m_bReadEnded || m_bListening || m_bConnecting || !IsOpen() || !m_pWatch)
        return;
    OnWatchReadable();
}

int CAsyncSocket::SetReceiveBuffer(int nBytes)
{
    if (!IsOpen())
        return 0;
    int nHeld = 0;
    return SocketSetReceiveBuffer(m_hSocket, nBytes, nHeld) == 0 ? nHeld : 0;
}

int CAsyncSocket::Receive(void* pBuf, int nLen)
{
    m_bReceiveCalled = true;
    // A read outside the handler (a reader that paces itself on a timer) asks
    // for the next read event, as a recv does on the platform this stands in
    // for; inside it, the event comes back once the handler returns.
    if (!m_bInHandler && !m_bListening)
        EnableRead(true);
    int nFault;
    if (KitTakeFault(EFaultPoint::Receive, nFault))
        return SetError(nFault);
    if (!IsOpen())
        return SetError(SOCKET_CODES.nNotConnected);
    int nReceived = 0;
    if (const int nError = SocketReceive(m_hSocket, pBuf, nLen, nReceived))
        return SetError(nError);
    return nReceived;
}

void CAsyncSocket::Close()
{
    ReleaseWatch();
    ReleasePeerWatch();
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket >= 0) {
        TakeLastSendCount();
        SocketClose(m_hSocket);
        m_hSocket = INVALID_SOCKET_HANDLE;
    }
    m_bConnecting = false;
}

void CAsyncSocket::TakeLastSendCount()
{
    // What was acknowledged up to the close stays readable after it.
    SSendCount count;
    count.nHanded = m_nHanded;
    count.bAckedKnown = SocketReadAcknowledged(m_hSocket, m_nHanded, count.nAcked) == 0;
    if (!count.bAckedKnown)
        count.nAcked = 0;
    m_lastSendCount = count;
}

bool CAsyncSocket::IsOpen() const
{
    return m_hSocket.load(std::memory_order_acquire) >= 0;
}

void CAsyncSocket::WaitWritable(int nMaxMs)
{
    int hSocket;
    {
        std::lock_guard lock(m_fdMutex);
        hSocket = m_hSocket;
    }
    if (hSocket < 0)
        return;
    // If Close runs meanwhile, its shutdown ends this wait; if the handle is
    // reused, the wait is merely cut short or bounded by nMaxMs.
    SocketWaitWritable(hSocket, nMaxMs);
}

void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnClose(int) {}
void CAsyncSocket::OnAccept(int) {}
LRESULT CAsyncSocket::WindowProc(UINT, WPARAM, LPARAM)
{
    return 0;
}

void CAsyncSocket::EnableRead(bool bEnable)
{
    if (m_pWatch)
        m_pWatch->EnableRead(bEnable && !m_bReadEnded && (m_lEvent & (FD_READ | FD_CLOSE)));
}

void CAsyncSocket::EnableWrite(bool bEnable)
{
    if (m_pWatch)
        m_pWatch->EnableWrite(bEnable);
}

void CAsyncSocket::ReleaseWatch()
{
    // The watch may go from within its own handler: it allows that.
    m_pWatch.reset();
}

void CAsyncSocket::EnterHandler(bool& bDestroyed)
{
    m_pbDestroyed = &bDestroyed;
    m_bInHandler = true;
}

void CAsyncSocket::LeaveHandler()
{
    m_bInHandler = false;
    m_pbDestroyed = nullptr;
    if (!IsOpen())
        return;
    if (m_bConnecting)
        EnableWrite(true);
    if (m_bReadDeferred) {
        m_bReadDeferred = false;
        EnableRead(true);
    }
}

bool CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent, const char* pszSocketAddress)
{
    if (!Create(0, nSocketType, lEvent))
        return false;
    if (Bind(nSocketPort, pszSocketAddress))
        return true;
    const int nError = t_nLastError;
    Close();
    t_nLastError = nError;
    return false;
}

bool CAsyncSocket::Bind(UINT nSocketPort, const char* pszSocketAddress)
{
    if (!IsOpen())
        return SetError(SOCKET_CODES.nNotSocket), false;
    // No address is every address.
    const auto address = pszSocketAddress ? KitParseIPv4(pszSocketAddress) : std::optional<std::uint32_t>(0);
    if (nSocketPort > 65535 || !address)
        return SetError(SOCKET_CODES.nInvalid), false;
    const std::uint32_t nAddress = *address;
    if (const int nError = SocketBind(m_hSocket, nAddress, nSocketPort, true))
        return SetError(nError), false;
    return true;
}

bool CAsyncSocket::Listen(int nConnectionBacklog)
{
    if (!IsOpen() || !m_pWatch)
        return SetError(SOCKET_CODES.nNotSocket), false;
    if (const int nError = SocketListen(m_hSocket, nConnectionBacklog))
        return SetError(nError), false;
    // On a listening socket "readable" means a connection waits, not data: the
    // read path's end-of-stream check would take it for a close.
    m_bListening = true;
    m_pWatch->EnableRead((m_lEvent & FD_ACCEPT) != 0);
    return true;
}

void CAsyncSocket::OnAcceptable()
{
    m_pWatch->EnableRead(false);
    bool bDestroyed = false;
    m_pbDestroyed = &bDestroyed;
    m_bAcceptCalled = false;
    OnAccept(0);
    if (bDestroyed)
        return;
    m_pbDestroyed = nullptr;
    if (m_bAcceptCalled && m_pWatch && IsOpen() && (m_lEvent & FD_ACCEPT))
        m_pWatch->EnableRead(true);
}

bool CAsyncSocket::AsyncSelect(long lEvent)
{
    if (!IsOpen() || !m_pWatch)
        return SetError(SOCKET_CODES.nNotSocket), false;
    if (!m_bListening)
        return SetError(SOCKET_CODES.nInvalid), false;
    m_lEvent = lEvent;
    m_pWatch->EnableRead((m_lEvent & FD_ACCEPT) != 0);
    return true;
}

bool CAsyncSocket::Accept(CAsyncSocket& rConnectedSocket)
{
    m_bAcceptCalled = true;
    if (!IsOpen())
        return SetError(SOCKET_CODES.nNotSocket), false;
    if (rConnectedSocket.IsOpen())
        return SetError(SOCKET_CODES.nIsConnected), false;
    int hConnection = INVALID_SOCKET_HANDLE;
    if (const int nError = SocketAccept(m_hSocket, hConnection))
        return SetError(nError), false;
    // The connection reads like a socket that has connected.
    rConnectedSocket.Adopt(hConnection, FD_READ | FD_WRITE | FD_OOB | FD_CLOSE);
    rConnectedSocket.EnableRead(true);
    rConnectedSocket.StartPeerWatch();
    return true;
}

bool CAsyncSocket::GetName(bool bPeer, std::string& strAddress, UINT& nPort) const
{
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket < 0)
        return SetError(SOCKET_CODES.nNotSocket), false;
    std::uint32_t nAddress = 0;
    if (const int nError = SocketGetName(m_hSocket, bPeer, nAddress, nPort))
        return SetError(nError), false;
    strAddress = KitIPv4Text(nAddress);
    return true;
}

bool CAsyncSocket::GetSockName(std::string& strAddress, UINT& nPort) const
{
    return GetName(false, strAddress, nPort);
}

bool CAsyncSocket::GetPeerName(std::string& strAddress, UINT& nPort) const
{
    return GetName(true, strAddress, nPort);
}

bool CAsyncSocket::ShutDown(int nHow)
{
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket < 0)
        return SetError(SOCKET_CODES.nNotConnected), false;
    const EShutDown how = nHow == receives ? EShutDown::Receives
                          : nHow == sends  ? EShutDown::Sends
                                           : EShutDown::Both;
    if (const int nError = SocketShutDown(m_hSocket, how))
        return SetError(nError), false;
    return true;
}

void CAsyncSocket::Abort()
{
    ReleaseWatch();
    ReleasePeerWatch();
    std::lock_guard lock(m_fdMutex);
    if (m_hSocket >= 0) {
        TakeLastSendCount();
        SocketAbort(m_hSocket);
        m_hSocket = INVALID_SOCKET_HANDLE;
    }
    m_bConnecting = false;
}

void CAsyncSocket::OnWatchWritable()
{
    FinishConnect(-1);
}

void CAsyncSocket::OnWatchConnectFailed(int nError)
{
    FinishConnect(nError);
}

// nKnownError -1: what the socket says.
void CAsyncSocket::FinishConnect(int nKnownError)
{
    EnableWrite(false);
    // Re-entered from a nested event loop: the pending connect stays marked by
    // m_bConnecting and is taken up once the running handler returns.
    if (m_bInHandler)
        return;

    bool bDestroyed = false;
    EnterHandler(bDestroyed);
    const int nError = nKnownError >= 0 ? nKnownError : SocketPendingError(m_hSocket);
    m_bConnecting = false;
    if (nError != 0)
        StopPeerWatch();
    // A failed connect keeps its handle until the owner discards the socket,
    // but with no event left enabled it costs nothing meanwhile.
    if (m_lEvent & FD_CONNECT)
        OnConnect(nError);
    if (bDestroyed)
        return;
    if (nError == 0)
        m_bReadDeferred = true; // start reading once the handler is done
    LeaveHandler();
}

void CAsyncSocket::OnWatchReadable()
{
    if (m_bListening) {
        OnAcceptable();
        return;
    }
    EnableRead(false);
    // Re-entered from a nested event loop: replay once the handler returns.
    if (m_bInHandler) {
        m_bReadDeferred = true;
        return;
    }

    bool bDestroyed = false;
    EnterHandler(bDestroyed);
    // A peek tells data from an end of stream without consuming anything.
    int nSeen = -1;
    const int nPeekError = IsOpen() ? SocketPeek(m_hSocket, nSeen) : 0;
    if (nSeen > 0) {
        m_bReceiveCalled = false;
        if (m_lEvent & FD_READ)
            OnReceive(0);
        if (bDestroyed)
            return;
        // Like the platform this stands in for, the next read event comes
        // only after the handler has read; a handler that leaves data unread
        // is not called again in a loop.
        if (m_bReceiveCalled)
            m_bReadDeferred = true;
    } else if (nPeekError != 0 &&
               (SocketKitError(nPeekError) == WSAEWOULDBLOCK || nPeekError == SOCKET_CODES.nInterrupted)) {
        m_bReadDeferred = true;
    } else if (IsOpen()) {
        // A socket whose peer has closed, or that has failed, stays readable
        // for ever: the read event stays off from here on.
        m_bReadEnded = true;
        if (m_lEvent & FD_CLOSE)
            OnClose(nPeekError);
        if (bDestroyed)
            return;
    }
    LeaveHandler();
}
