#include "transfer/RescueClientSocket.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <thread>

#include <QTimer>
#include <QtGlobal>

#include "kit/ErrorText.h"
#include "kit/KitTypes.h"
#include "kit/Sha256.h"
#include "kit/Translation.h"
#include "protocol/Messages.h"
#include "transfer/AnnouncedName.h"
#include "transfer/ImageRecheck.h"
#include "transfer/SendBatch.h"
#include "transfer/SendHasher.h"
#include "transfer/SliceSource.h"

namespace {
// Asks the client socket, on its own thread, to report a failed file read.
constexpr UINT WM_SENDER_READ_FAILED = WM_USER + 0x100;
// wParam of WM_SENDER_READ_FAILED when the file ended before its size at open.
constexpr WPARAM READ_FAILED_SHORT_FILE = 0;
// Asks the client socket, on its own thread, to record that the sender found the
// connection gone; wParam: the error.
constexpr UINT WM_SENDER_CONNECTION_GONE = WM_USER + 0x101;
// Tells the client socket, on its own thread, that the end message has gone.
constexpr UINT WM_SENDER_END_SENT = WM_USER + 0x103;

// Several messages go to the kernel in one send and the file is read in blocks
// of many slices: one 1 KiB message per system call would cost most of the
// throughput of a loopback or gigabit link. The bytes on the wire are the same.
constexpr std::size_t READ_BLOCK = 64 * 1024;
constexpr int SEND_PAUSE_MS = 5;
// A full socket is waited on for longer: Close shuts the socket down, which ends
// the wait at once, so this bounds only a wait on a descriptor closed and reused
// in the instant before it began. With a fleet whose MCUs cannot keep up, a
// short bound would wake every stalled sender hundreds of times a second.
constexpr int WRITABLE_WAIT_MS = 50;

std::atomic<long long> g_nWatchBoundMs{
    std::chrono::duration_cast<std::chrono::milliseconds>(CRescueClientSocket::WATCH_BOUND).count()};
} // namespace

void CRescueClientSocket::SetWatchBound(std::chrono::milliseconds tBound)
{
    g_nWatchBoundMs = tBound.count();
}

std::chrono::milliseconds CRescueClientSocket::GetWatchBound()
{
    return std::chrono::milliseconds(g_nWatchBoundMs.load());
}

CRescueClientSocket::CRescueClientSocket(const std::string& strFileName, CCmdTarget* pOwner,
                                         IMessageBoxes* pBoxes)
    : m_strFileName(strFileName), m_owner(pOwner ? pOwner->GetHandle() : CCmdTarget::CHandle()),
      m_pBoxes(pBoxes), m_tPhaseEntered(std::chrono::steady_clock::now()), m_relay(m_owner, m_bStop)
{
    // The owner makes a client socket for each Send and connects it at once.
    m_outcome.tStarted = std::chrono::system_clock::now();
    WatchPeer(GetWatchBound());
}

CRescueClientSocket::~CRescueClientSocket()
{
    m_pDeliveryTimer.reset();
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

void CRescueClientSocket::EnterPhase(ETransferPhase ePhase)
{
    if (ePhase <= m_ePhase)
        return;
    m_ePhase = ePhase;
    m_tPhaseEntered = std::chrono::steady_clock::now();
    NotifyOwner(WM_TRANSFER_PHASE, static_cast<WPARAM>(ePhase));
}

void CRescueClientSocket::CatchUpEndSent(bool bVerdict)
{
    if (m_ePhase != ETransferPhase::Sending && m_ePhase != ETransferPhase::Delivering)
        return;
    if (!m_relay.GetSnapshot().bEndSent)
        return;
    if (bVerdict)
        m_relay.VerdictCame();
    const bool bDelivered = m_relay.Acknowledged(ReadSendCount());
    const STransferProgress progress = m_relay.GetSnapshot();
    if (!bDelivered && progress.IsAckKnown()) {
        EnterPhase(ETransferPhase::Delivering);
        // The owner may have ended the transfer on hearing of it.
        if (m_ePhase == ETransferPhase::Delivering && !m_pDeliveryTimer) {
            m_pDeliveryTimer = std::make_unique<QTimer>();
            QObject::connect(m_pDeliveryTimer.get(), &QTimer::timeout, [this] { ReadAcknowledged(); });
            m_pDeliveryTimer->start(DELIVERY_TICK);
        }
        return;
    }
    // Delivered, or the system cannot tell: what is waited for now is the
    // verdict. (An end before then ends the transfer in Delivering.)
    if (m_pDeliveryTimer)
        m_pDeliveryTimer->stop();
    EnterPhase(ETransferPhase::AwaitingVerdict);
}

void CRescueClientSocket::ReadAcknowledged()
{
    if (m_ePhase != ETransferPhase::Sending && m_ePhase != ETransferPhase::Delivering)
        return;
    m_relay.Acknowledged(ReadSendCount());
    if (m_ePhase == ETransferPhase::Delivering && !m_bStop)
        CatchUpEndSent();
}

void CRescueClientSocket::SetOutcome(ETransferOutcome eKind, int nCode, std::string strText,
                                     ERebootRequest eReboot, int nRebootError)
{
    if (HasEnded())
        return;
    CatchUpEndSent();
    // The owner may have ended the transfer on hearing of that.
    if (HasEnded())
        return;
    m_outcome.eKind = eKind;
    m_outcome.nCode = nCode;
    m_outcome.strText = std::move(strText);
    m_outcome.eReboot = eReboot;
    m_outcome.nRebootError = nRebootError;
    m_outcome.tEnded = std::chrono::system_clock::now();
    if (m_pDeliveryTimer)
        m_pDeliveryTimer->stop();
    // What the MCU had taken by the end, for the owner's record.
    if (m_nGranted)
        m_relay.Acknowledged(ReadSendCount());
    EnterPhase(ETransferPhase::Ended);
    NotifyOwner(WM_TRANSFER_ENDED, static_cast<WPARAM>(eKind));
}

std::optional<CRescueClientSocket::SSentDigest> CRescueClientSocket::GetSentDigest() const
{
    // A detached sender may still be writing it.
    if (!m_sender.WasStarted() || !m_sender.HasEnded())
        return std::nullopt;
    return m_sentDigest;
}

STransferProgress CRescueClientSocket::GetProgress() const
{
    STransferProgress progress = m_relay.GetSnapshot();
    progress.nFileSize = m_nFileSize;
    progress.tTaken = std::chrono::steady_clock::now();
    return progress;
}

void CRescueClientSocket::EndTransfer(ETransferOutcome eKind, const std::string& strReason)
{
    SetOutcome(eKind, 0, strReason);
    Close();
}

void CRescueClientSocket::OnConnect(int nErrorCode)
{
    // A failure's outcome is set before its box opens, as a verdict is announced
    // before its box: the owner already shows what the box is about, and the
    // end is when it happened, not when the box was answered.
    if (nErrorCode != 0) {
        // The connection is left as it is: the owner discards the whole socket.
        SetOutcome(ETransferOutcome::ConnectFailed, nErrorCode, GetSystemErrorText(nErrorCode));
        ReportError(nErrorCode);
        NotifyOwner(WM_SOCKET_STATE, 0);
        return;
    }
    if (m_pImage) {
        m_nFileSize = m_pImage->GetLength();
        SendStartRequest();
        EnterPhase(ETransferPhase::AwaitingGrant);
        return;
    }
    if (!m_file.OpenReadExclusive(m_strFileName)) {
        const int nError = m_file.GetLastError();
        SetOutcome(ETransferOutcome::FileOpenFailed, nError, GetSystemErrorText(nError));
        AfxMessageBox(
            KitSay(KitTranslate("CRescueClientSocket", "Cannot open the file %1"), {m_strFileName}) + "\n" +
                GetSystemErrorText(nError),
            MB_OK | MB_ICONEXCLAMATION | MB_UNASKED, m_pBoxes);
        Close();
        return;
    }
    m_nFileSize = m_file.GetLength();
    SendStartRequest();
    EnterPhase(ETransferPhase::AwaitingGrant);
}

void CRescueClientSocket::OnClose(int nErrorCode)
{
    // A verdict read before the end has already set the outcome; this adds nothing then.
    SetOutcome(ETransferOutcome::ConnectionLost, nErrorCode,
               // Kept in English, as records keep it; the history window shows it translated.
               nErrorCode
                   ? GetSystemErrorText(nErrorCode)
                   : QT_TRANSLATE_NOOP("CRescueClientSocket", "The connection was closed by the peer."));
}

void CRescueClientSocket::SendStartRequest()
{
    std::array<std::uint8_t, MSG_START_LEN> buf;
    BuildStart(buf, AnnouncedName(m_strFileName).strBytes);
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
    m_relay.Start(m_nChannel, m_nFileSize, ReadSendCount());
    m_nGranted = 1;
    // Announced once the channel is stored: an owner that reads it on hearing
    // of this finds it.
    EnterPhase(ETransferPhase::Sending);
    // An owner that stopped the transfer on hearing of it gets no sender.
    if (m_bStop)
        return;
    // A failed start is left as it is: the transfer shows as running with nothing
    // sent until the MCU's result or the operator's Close ends it.
    m_sender.Begin(&CRescueClientSocket::SenderThreadProc, this);
}

void CRescueClientSocket::OnResult(std::span<const std::uint8_t> packet)
{
    const auto result = ReadResult(packet);
    if (!result || result->nChannel != m_nChannel)
        return;
    CatchUpEndSent(true);
    if (m_bStop)
        return;
    // Readable, and announced, before any box about it opens.
    m_verdict = result->nStatus;
    EnterPhase(ETransferPhase::VerdictReceived);
    // An owner that stopped the transfer on hearing of the verdict has ended it.
    if (m_bStop)
        return;
    switch (result->nStatus) {
    case RESULT_SUCCESS: {
        int nRebootError = 0;
        const ERebootRequest eReboot = ConfirmReboot(nRebootError);
        SetOutcome(ETransferOutcome::Rescued, 0, "result status 0", eReboot, nRebootError);
        break;
    }
    case RESULT_INVALID_CHANNEL:
        AfxMessageBox(KitTranslate("CRescueClientSocket", "Invalid channel number!"),
                      MB_OK | MB_ICONEXCLAMATION | MB_UNASKED, m_pBoxes);
        SetOutcome(ETransferOutcome::InvalidChannel, 0, "result status 1");
        break;
    case RESULT_INVALID_FILE:
        AfxMessageBox(KitTranslate("CRescueClientSocket", "The packet file is invalid!"),
                      MB_OK | MB_ICONEXCLAMATION | MB_UNASKED, m_pBoxes);
        SetOutcome(ETransferOutcome::InvalidFile, 0, "result status 2");
        break;
    default:
        SetOutcome(ETransferOutcome::OtherStatus, result->nStatus,
                   "result status " + std::to_string(result->nStatus));
        break;
    }
    Close();
}

ERebootRequest CRescueClientSocket::ConfirmReboot(int& nRebootError)
{
    if (AfxMessageBox(
            KitTranslate("CRescueClientSocket", "System is rescued successfully. Reboot system now?"),
            MB_YESNO | MB_ICONQUESTION | MB_UNASKED, m_pBoxes) != IDYES)
        return ERebootRequest::Declined;
    std::array<std::uint8_t, MSG_REBOOT_LEN> buf;
    BuildReboot(buf);
    // One attempt, as ever; whether it went out is only recorded.
    if (Send(buf.data(), static_cast<int>(buf.size())) == static_cast<int>(buf.size()))
        return ERebootRequest::Sent;
    nRebootError = GetLastError();
    return ERebootRequest::SendFailed;
}

void CRescueClientSocket::Close()
{
    // Every other end has set its outcome by now; what is left is the owner's.
    SetOutcome(ETransferOutcome::EndedByOwner, 0, "");
    m_bStop = true;
    m_bTransferring = false;
    m_nChannel = NO_CHANNEL;
    m_nGranted = 0;
    NotifyOwner(WM_SOCKET_STATE, 0);
    CAsyncSocket::Close();
    // The reading the descriptor left as it closed: what the MCU had taken by
    // the end, for the owner's record.
    m_relay.Acknowledged(ReadSendCount());
}

void CRescueClientSocket::ReportError(int nCode)
{
    if (nCode != 0)
        AfxMessageBox(GetSystemErrorText(nCode), MB_OK | MB_ICONEXCLAMATION | MB_UNASKED, m_pBoxes);
}

void CRescueClientSocket::SendEndOfFile()
{
    std::array<std::uint8_t, MSG_END_LEN> buf;
    BuildEnd(buf, m_nChannel);
    m_relay.EndSent([&] {
        Send(buf.data(), static_cast<int>(buf.size()));
        return ReadSendCount().nHanded;
    });
    // The phase is the socket's, moved on its own thread.
    PostMessage(WM_SENDER_END_SENT, 0, 0);
}

LRESULT CRescueClientSocket::WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    if (nMsg == WM_SENDER_END_SENT) {
        // A verdict, the operator or a failure may have come first.
        if (!m_bStop)
            CatchUpEndSent();
        return 0;
    }
    if (nMsg == WM_SENDER_CONNECTION_GONE) {
        // Recorded only: the sender retries until its owner or a result stops it.
        if (!m_bStop) {
            const int nError = static_cast<int>(wParam);
            SetOutcome(ETransferOutcome::ConnectionLost, nError, GetSystemErrorText(nError));
        }
        return 0;
    }
    if (nMsg != WM_SENDER_READ_FAILED)
        return CAsyncSocket::WindowProc(nMsg, wParam, lParam);
    // The operator may have closed the transfer while this was on its way.
    if (m_bStop)
        return 0;
    const int nError = static_cast<int>(wParam);
    if (nError == ERROR_FILE_CHANGED) {
        // In English for the programs that read the outcome; the box says it in
        // the operator's language.
        SetOutcome(ETransferOutcome::ImageChanged, nError,
                   "The packet file changed while it was being sent.");
        AfxMessageBox(KitTranslate("CRescueClientSocket", "The packet file changed while it was being sent."),
                      MB_OK | MB_ICONEXCLAMATION | MB_UNASKED, m_pBoxes);
        Close();
        return 0;
    }
    const bool bShort = nError == static_cast<int>(READ_FAILED_SHORT_FILE);
    // The outcome's reason stays in English for the programs that read it; the
    // box says it in the operator's language.
    SetOutcome(ETransferOutcome::FileReadFailed, nError,
               bShort ? std::string("The file is shorter than when it was opened.")
                      : GetSystemErrorText(nError));
    const std::string strWhy =
        bShort ? KitTranslate("CRescueClientSocket", "The file is shorter than when it was opened.")
               : GetSystemErrorText(nError);
    AfxMessageBox(KitSay(KitTranslate("CRescueClientSocket", "Cannot read the file %1"), {m_strFileName}) +
                      "\n" + strWhy,
                  MB_OK | MB_ICONEXCLAMATION | MB_UNASKED, m_pBoxes);
    Close();
    return 0;
}

unsigned CRescueClientSocket::SenderThreadProc(void* pParam)
{
    auto* pSocket = static_cast<CRescueClientSocket*>(pParam);
    std::optional<CSendHasher> hasher;
    if (pSocket->m_bHashSent)
        hasher.emplace();
    pSocket->SendFileLoop(hasher ? &*hasher : nullptr);
    if (hasher) {
        const CSendHasher::SResult hashed = hasher->Finish();
        pSocket->m_sentDigest =
            SSentDigest{hashed.nBytes, hashed.digest ? CSha256::Hex(*hashed.digest) : std::string()};
    }
    // Nothing reads the file after this. Where locks are mandatory (Windows)
    // it would otherwise stay shut to everyone, the operator's own checks
    // included, for as long as the socket is kept to show its outcome.
    pSocket->m_file.Close();
    return 0;
}

void CRescueClientSocket::ReportReadFailure(int nError)
{
    // Message boxes and Close belong to the socket's own thread.
    PostMessage(WM_SENDER_READ_FAILED, static_cast<WPARAM>(nError), 0);
}

void CRescueClientSocket::ReportSliceFailure(const CSliceSource& source)
{
    // Nothing of the batch goes out: a truncated image must never be
    // announced as complete. A shared image that came up short has been
    // changed under its run.
    const bool bShort = source.GetFailure() == ESliceFailure::ShortFile;
    ReportReadFailure(!bShort    ? source.GetReadError()
                      : m_pImage ? ERROR_FILE_CHANGED
                                 : static_cast<int>(READ_FAILED_SHORT_FILE));
}

int CRescueClientSocket::CheckImageKept(CSendHasher* pHasher)
{
    // The stamp first, at no cost; only a stamp that moved costs a hash.
    if (m_pImage)
        return m_pRecheck ? m_pRecheck->Verify() : m_pImage->CheckUnchanged();
    const int nError = m_file.CheckUnchanged();
    if (nError != ERROR_FILE_CHANGED || !pHasher)
        return nError;
    // The hasher has taken the last batch: what went out is known exactly,
    // and the file is compared with that, here on the sender's thread.
    const CSendHasher::SResult sent = pHasher->Finish();
    if (!sent.digest || sent.nBytes != m_nFileSize)
        return nError;
    CImageRecheck recheck(m_file, m_strFileName);
    recheck.SetDigest(CSha256::Hex(*sent.digest));
    return recheck.Verify();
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
        if (nSent < 0) {
            const int nError = GetLastError();
            if (IsConnectionGoneError(nError) && !m_bSendFailureReported.exchange(true))
                PostMessage(WM_SENDER_CONNECTION_GONE, static_cast<WPARAM>(nError), 0);
        }
        // The only back-off; it ends early once the socket can take more or is
        // closed, so a stop is seen at once. A dead connection reads as
        // writable at once, so it gets a pause, which bounds how late a stop
        // is seen then.
        if (nSent < 0 && GetLastError() != WSAEWOULDBLOCK)
            std::this_thread::sleep_for(std::chrono::milliseconds(SEND_PAUSE_MS));
        else
            WaitWritable(WRITABLE_WAIT_MS);
    }
    return false;
}

void CRescueClientSocket::SendFileLoop(CSendHasher* pHasher)
{
    if (m_nChannel == NO_CHANNEL)
        return;

    // A shared image is read to its size at open and no further: what is
    // appended during a run belongs to no transfer of it.
    CFileBlockReader reader(m_pImage ? *m_pImage : m_file,
                            m_pImage ? m_nFileSize : CFileBlockReader::NO_LIMIT);
    CSliceSource source(reader, m_nFileSize, READ_BLOCK);
    // A hasher reads the batches that have gone while the next are built.
    CSendBatch batch(source, pHasher ? CSendHasher::BUFFERS : 1);
    // Declared after the batch, so gone before it: on every way out the
    // hasher is done with what it was handed before the buffers are freed.
    struct SDrain
    {
        CSendHasher* pHasher;
        ~SDrain()
        {
            if (pHasher)
                pHasher->Finish();
        }
    } drain{pHasher};

    while (!m_bStop) {
        if (!batch.Fill(m_nChannel))
            return ReportSliceFailure(source);
        if (!SendAll(batch.Bytes().data(), batch.Bytes().size()))
            return;
        // Hashed from the batch, which holds the bytes as they went out, and
        // only once all of it has: a stop in the middle of a batch leaves the
        // hash at the last whole one.
        if (pHasher)
            pHasher->Add(batch.Pieces());
        if (m_bStop)
            return;
        // Once per batch, before the owner hears of it: the MCU's side of it.
        m_relay.Acknowledged(ReadSendCount());
        if (!m_relay.HandOver(batch.Slices()))
            return;
        if (!batch.IsLast())
            continue;
        // Every byte of the image has gone: had the file changed meanwhile (a
        // write, a truncation, a rename over it), the end message would make
        // the MCU take a mix of two images as complete.
        if (const int nError = CheckImageKept(pHasher))
            return ReportReadFailure(nError);
        // Close may have come while the last progress was being shown or the
        // file was looked at: a stopped transfer never gets its end message.
        if (!m_bStop)
            SendEndOfFile();
        return;
    }
}
