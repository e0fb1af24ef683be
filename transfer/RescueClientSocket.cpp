#include "transfer/RescueClientSocket.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <thread>

#include "kit/CodePage.h"
#include "kit/ErrorText.h"
#include "protocol/Messages.h"

namespace {
// Asks the client socket, on its own thread, to report a failed file read.
constexpr UINT WM_SENDER_READ_FAILED = WM_USER + 0x100;
// wParam of WM_SENDER_READ_FAILED when the file ended before its size at open.
constexpr WPARAM READ_FAILED_SHORT_FILE = 0;

// Several messages go to the kernel in one send and the file is read in blocks
// of many slices: one 1 KiB message per system call would cost most of the
// throughput of a loopback or gigabit link. The bytes on the wire are the same.
constexpr std::size_t BATCH_MESSAGES = 64;
constexpr std::size_t READ_BLOCK = 64 * 1024;
constexpr int SEND_PAUSE_MS = 5;
} // namespace

CRescueClientSocket::CRescueClientSocket(const std::string& strFileName, CCmdTarget* pOwner,
                                         IMessageBoxes* pBoxes)
    : m_strFileName(strFileName), m_owner(pOwner ? pOwner->GetHandle() : CCmdTarget::CHandle()),
      m_pBoxes(pBoxes)
{
}

CRescueClientSocket::~CRescueClientSocket()
{
    m_bStop = true;
    if (!m_sender.HasEnded() && m_sender.WasStarted()) {
        CAsyncSocket::Close();
        while (!KitWaitServing(std::chrono::milliseconds(10), [this] { return m_sender.HasEnded(); })) {
        }
    }
}

void CRescueClientSocket::NotifyOwner(UINT nMsg, WPARAM wParam)
{
    m_owner.SendMessage(nMsg, wParam, 0);
}

void CRescueClientSocket::OnConnect(int nErrorCode)
{
    if (nErrorCode != 0) {
        // The connection is left as it is: the owner discards the whole socket.
        ReportError(nErrorCode);
        NotifyOwner(WM_SOCKET_STATE, 0);
        return;
    }
    if (!m_file.OpenReadExclusive(m_strFileName)) {
        // Appended, not formatted: a '%' in a path is just a character.
        AfxMessageBox("Cannot open the file " + m_strFileName, MB_OK | MB_ICONEXCLAMATION, m_pBoxes);
        Close();
        return;
    }
    m_nFileSize = m_file.GetLength();
    SendStartRequest();
}

void CRescueClientSocket::SendStartRequest()
{
    std::array<std::uint8_t, MSG_START_LEN> buf;
    BuildStart(buf, FileNameFromPath(m_strFileName, KitIsLeadByte));
    Send(buf.data(), static_cast<int>(buf.size()));
}

void CRescueClientSocket::OnReceive(int)
{
    const int nReceived = Receive(m_framer.GetWritePtr(), m_framer.GetWriteSpace());
    if (nReceived > 0)
        ParseReceived(nReceived);
}

void CRescueClientSocket::ParseReceived(int nCount)
{
    m_framer.Commit(nCount, [this](std::span<const std::uint8_t> packet) { return HandleMessage(packet); });
}

void CRescueClientSocket::FeedReceived(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty() && !m_bStop) {
        const auto n =
            std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(m_framer.GetWriteSpace()));
        std::memcpy(m_framer.GetWritePtr(), bytes.data(), n);
        bytes = bytes.subspan(n);
        ParseReceived(static_cast<int>(n));
    }
}

bool CRescueClientSocket::HandleMessage(std::span<const std::uint8_t> packet)
{
    switch (PacketType(packet).value_or(0)) {
    case MSG_GRANT:
        OnChannelGrant(packet);
        break;
    case MSG_RESULT:
        OnResult(packet);
        break;
    default: // unknown types and empty packets are skipped
        break;
    }
    // Once closed, the rest of this read belongs to a finished transfer: a grant
    // among it must not start another one on a dead connection.
    return !m_bStop;
}

void CRescueClientSocket::OnChannelGrant(std::span<const std::uint8_t> packet)
{
    const auto nValue = ReadGrant(packet);
    if (!nValue || m_nGranted >= 1 || *nValue == GRANT_NONE)
        return;
    m_bTransferring = true;
    NotifyOwner(WM_SOCKET_STATE, 0);
    m_nChannel = static_cast<std::uint8_t>(*nValue & 0xFF);
    m_nGranted = 1;
    // A failed start is left as it is: the transfer shows as running with nothing
    // sent until the MCU's result or the operator's Close ends it.
    m_sender.Begin(&CRescueClientSocket::SenderThreadProc, this);
}

void CRescueClientSocket::OnResult(std::span<const std::uint8_t> packet)
{
    const auto result = ReadResult(packet);
    if (!result || result->nChannel != m_nChannel)
        return;
    m_nResultStatus = result->nStatus;
    switch (result->nStatus) {
    case RESULT_SUCCESS:
        ConfirmReboot();
        break;
    case RESULT_INVALID_CHANNEL:
        AfxMessageBox("Invalid channel number!", MB_OK | MB_ICONEXCLAMATION, m_pBoxes);
        break;
    case RESULT_INVALID_FILE:
        AfxMessageBox("The packet file is invalid!", MB_OK | MB_ICONEXCLAMATION, m_pBoxes);
        break;
    default:
        break;
    }
    Close();
}

void CRescueClientSocket::ConfirmReboot()
{
    if (AfxMessageBox("System is rescued successfully. Reboot system now?", MB_YESNO | MB_ICONQUESTION,
                      m_pBoxes) != IDYES)
        return;
    std::array<std::uint8_t, MSG_REBOOT_LEN> buf;
    BuildReboot(buf);
    Send(buf.data(), static_cast<int>(buf.size()));
}

void CRescueClientSocket::Close()
{
    m_bStop = true;
    m_bTransferring = false;
    m_nChannel = NO_CHANNEL;
    m_nGranted = 0;
    NotifyOwner(WM_SOCKET_STATE, 0);
    CAsyncSocket::Close();
}

void CRescueClientSocket::ReportError(int nCode)
{
    if (nCode != 0)
        AfxMessageBox(GetSystemErrorText(nCode), MB_OK | MB_ICONEXCLAMATION, m_pBoxes);
}

void CRescueClientSocket::SendEndOfFile()
{
    std::array<std::uint8_t, MSG_END_LEN> buf;
    BuildEnd(buf, m_nChannel);
    Send(buf.data(), static_cast<int>(buf.size()));
    m_bEndSent = true;
}

LRESULT CRescueClientSocket::WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    if (nMsg != WM_SENDER_READ_FAILED)
        return CAsyncSocket::WindowProc(nMsg, wParam, lParam);
    // The operator may have closed the transfer while this was on its way.
    if (m_bStop)
        return 0;
    const int nError = static_cast<int>(wParam);
    const std::string strWhy = nError == static_cast<int>(READ_FAILED_SHORT_FILE)
                                   ? "The file is shorter than when it was opened."
                                   : GetSystemErrorText(nError);
    AfxMessageBox("Cannot read the file " + m_strFileName + "\n" + strWhy, MB_OK | MB_ICONEXCLAMATION,
                  m_pBoxes);
    Close();
    return 0;
}

unsigned CRescueClientSocket::SenderThreadProc(void* pParam)
{
    static_cast<CRescueClientSocket*>(pParam)->SendFileLoop();
    return 0;
}

void CRescueClientSocket::ReportReadFailure(int nError)
{
    // Message boxes and Close belong to the socket's own thread.
    PostMessage(WM_SENDER_READ_FAILED, static_cast<WPARAM>(nError), 0);
}

bool CRescueClientSocket::SendAll(const std::uint8_t* pBuf, std::size_t nLen)
{
    std::size_t nPos = 0;
    while (!m_bStop) {
        const int nSent = Send(pBuf + nPos, static_cast<int>(nLen - nPos));
        if (nSent >= static_cast<int>(nLen - nPos))
            return true;
        if (nSent > 0)
            nPos += static_cast<std::size_t>(nSent);
        // The only back-off; it ends early once the socket can take more, but
        // never lasts longer, so a stop is seen within one pause. A dead
        // connection reads as writable at once, so it gets the whole pause.
        if (nSent < 0 && GetLastError() != WSAEWOULDBLOCK)
            std::this_thread::sleep_for(std::chrono::milliseconds(SEND_PAUSE_MS));
        else
            WaitWritable(SEND_PAUSE_MS);
    }
    return false;
}

void CRescueClientSocket::SendFileLoop()
{
    if (m_nChannel == NO_CHANNEL)
        return;

    const std::uint64_t nFileSize = m_nFileSize;
    auto pBatch = std::make_unique<std::uint8_t[]>(BATCH_MESSAGES * MSG_DATA_MAX_LEN);
    auto pBlock = std::make_unique<std::uint8_t[]>(READ_BLOCK);
    std::size_t nBlockLen = 0;
    std::size_t nBlockPos = 0;
    bool bEof = false;
    std::uint64_t nFileRead = 0;
    std::uint64_t nBytesSent = m_nBytesSent;
    std::uint32_t progress[BATCH_MESSAGES];
    std::uint64_t nLastProgress = UINT64_MAX;

    while (!m_bStop) {
        std::size_t nUsed = 0;
        std::size_t nProgress = 0;
        bool bLast = false;
        for (std::size_t k = 0; k < BATCH_MESSAGES && !bLast; ++k) {
            if (nBlockLen - nBlockPos < MSG_DATA_MAX_PAYLOAD && !bEof) {
                std::memmove(pBlock.get(), pBlock.get() + nBlockPos, nBlockLen - nBlockPos);
                nBlockLen -= nBlockPos;
                nBlockPos = 0;
                while (nBlockLen < READ_BLOCK) {
                    const std::int64_t nRead = m_file.Read(pBlock.get() + nBlockLen, READ_BLOCK - nBlockLen);
                    if (nRead < 0) {
                        ReportReadFailure(m_file.GetLastError());
                        return;
                    }
                    if (nRead == 0) {
                        bEof = true;
                        break;
                    }
                    nBlockLen += static_cast<std::size_t>(nRead);
                    nFileRead += static_cast<std::uint64_t>(nRead);
                }
            }
            const std::size_t n = std::min(MSG_DATA_MAX_PAYLOAD, nBlockLen - nBlockPos);
            std::uint8_t* pMsg = pBatch.get() + nUsed;
            BuildDataHeader(pMsg, m_nChannel, n);
            std::memcpy(pMsg + MSG_DATA_HDR_LEN, pBlock.get() + nBlockPos, n);
            nBlockPos += n;
            const std::size_t nLen = n + MSG_DATA_HDR_LEN;
            nUsed += nLen;
            // A message under 1024 bytes (payload under 1018) is the last one; so
            // a last slice of 1018..1024 bytes is followed by an empty message.
            if (nLen < 1024) {
                bLast = true;
            } else {
                nBytesSent += nLen;
                const std::uint64_t nValue =
                    nFileSize ? nBytesSent * PROGRESS_SCALE / nFileSize : PROGRESS_SCALE;
                progress[nProgress++] = static_cast<std::uint32_t>(nValue);
            }
        }

        // A truncated image must never be announced as complete.
        if (bLast && nFileRead < nFileSize) {
            ReportReadFailure(static_cast<int>(READ_FAILED_SHORT_FILE));
            return;
        }
        if (!SendAll(pBatch.get(), nUsed) || m_bStop)
            return;
        m_nBytesSent.store(nBytesSent, std::memory_order_relaxed);
        for (std::size_t i = 0; i < nProgress; ++i) {
            // A result or the operator may have closed the transfer meanwhile:
            // the bar has been reset and must stay so.
            if (m_bStop)
                return;
            if (progress[i] != nLastProgress) {
                nLastProgress = progress[i];
                NotifyOwner(WM_TRANSFER_PROGRESS, progress[i]);
            }
        }
        if (bLast) {
            if (nLastProgress != PROGRESS_SCALE)
                NotifyOwner(WM_TRANSFER_PROGRESS, PROGRESS_SCALE);
            SendEndOfFile();
            return;
        }
    }
}
