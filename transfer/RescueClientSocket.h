#pragma once
// One TCP connection to an MCU's rescue service carrying one packet-file
// transfer: announce the file, take a channel, stream it from a worker thread,
// act on the verdict. A closed client socket is never reused.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kit/AsyncSocket.h"
#include "kit/File.h"
#include "kit/MessageBox.h"
#include "kit/Thread.h"
#include "protocol/Messages.h"
#include "protocol/Tpkt.h"
#include "transfer/ProgressRelay.h"
#include "transfer/TransferOutcome.h"
#include "transfer/TransferPhase.h"
#include "transfer/TransferProgress.h"

// Sent synchronously to the owner.
constexpr UINT WM_SOCKET_STATE = WM_USER;          // re-read IsTransferring; wParam 0
constexpr UINT WM_TRANSFER_PROGRESS = WM_USER + 1; // wParam: 0..1000 (can pass 1000)
// Exactly once, right after the outcome is set; wParam: the ETransferOutcome.
// The owner reads GetOutcome() while handling it.
constexpr UINT WM_TRANSFER_ENDED = WM_USER + 2;
// Each change of phase, once what the new phase says is true; wParam: the new
// ETransferPhase. The owner reads GetPhase() and the rest while handling it.
// Ended comes right before WM_TRANSFER_ENDED; VerdictReceived before any box
// about the verdict opens.
constexpr UINT WM_TRANSFER_PHASE = WM_USER + 3;

class CImageRecheck;
class CSendHasher;
class CSliceSource;
class QTimer;
struct SSlice;

class CRescueClientSocket : public CAsyncSocket
{
public:
    // pOwner receives the notifications; pBoxes shows the operator's
    // messages (the installed default when null). Neither is owned.
    CRescueClientSocket(const std::string& strFileName, CCmdTarget* pOwner, IMessageBoxes* pBoxes = nullptr);
    // Must not run while the sender runs; if it does, it stops the sender and
    // waits for it (serving its calls) rather than free what it uses.
    ~CRescueClientSocket() override;

    // An MCU counts as vanished once nothing at all has come back from it --
    // no acknowledgement, no answer to a window or keepalive probe -- for this
    // long while it had something to answer (CAsyncSocket::WatchPeer, set at
    // construction so that it covers the connect). One that answers but takes
    // no data, as while it erases its flash, is a stall, never a lost
    // connection. A vanished MCU ends the transfer as ConnectionLost (or, still
    // connecting, ConnectFailed) with a code CAsyncSocket::IsPeerVanishedError
    // knows. The owners' own timeouts, if any, come on top.
    static constexpr std::chrono::seconds WATCH_BOUND{90};
    // For tests: the bound of the client sockets made from now on.
    static void SetWatchBound(std::chrono::milliseconds tBound);
    static std::chrono::milliseconds GetWatchBound();

    // The owner's image instead of a file of the socket's own: one file opened
    // once for a whole run of transfers, which outlives this socket. It is read
    // by position, never past its size at open. A file that comes up short is a
    // read failure with ERROR_FILE_CHANGED; pRecheck, when given (shared by the
    // run's transfers, outliving them), decides after the last data message
    // whether the file is still the image it was, and without it any move of
    // the stamp (CFile::CheckUnchanged) is a change. A changed image ends the
    // transfer as ImageChanged, and the MCU gets no end. Call before Connect.
    // Without it (the dialog) the socket opens its path on connect and checks
    // it the same way against the hash of what it sent.
    void UseSharedImage(const CFile& image, CImageRecheck* pRecheck = nullptr)
    {
        m_pImage = &image;
        m_pRecheck = pRecheck;
    }

    bool IsTransferring() const { return m_bTransferring; }
    bool HasSenderEnded() const { return m_sender.HasEnded(); }
    // The owner has stopped the transfer (Close), or a verdict or a failure has:
    // its sender sends nothing more.
    bool IsStopping() const { return m_bStop; }
    // The sender thread outlives this call; the caller keeps the object alive.
    // The file's lock goes, so that later transfers of the same file can open it.
    void AbandonSender()
    {
        m_sender.Detach();
        m_file.Unlock();
    }

    // Where the transfer stands, and since when; read on the owner's thread.
    ETransferPhase GetPhase() const { return m_ePhase; }
    std::chrono::steady_clock::time_point GetPhaseEntered() const { return m_tPhaseEntered; }
    // The result status the MCU sent for our channel, from the moment it came
    // (VerdictReceived), before any box about it opens; nothing before.
    std::optional<std::uint8_t> GetVerdict() const { return m_verdict; }

    // How the transfer ended; eKind is None while it runs.
    const STransferOutcome& GetOutcome() const { return m_outcome; }
    bool HasEnded() const { return m_outcome.eKind != ETransferOutcome::None; }
    // One consistent snapshot, safe while the sender runs.
    STransferProgress GetProgress() const;
    // Owner's thread: reads again what the MCU has acknowledged, into the
    // snapshot, and leaves Delivering once everything is. Owners call it on
    // their status tick and before any timeout of theirs fires; the sender
    // reads once per batch, and Delivering every DELIVERY_TICK.
    void ReadAcknowledged();
    static constexpr std::chrono::milliseconds DELIVERY_TICK{100};

    // Before the grant: the sender also takes the SHA-256 of the file's bytes
    // as it hands them to the connection, for an owner that records what went
    // out. Off unless asked for, so that owners that keep no record (a fleet
    // of hundreds) pay nothing for it.
    void SetHashSent(bool bHashSent) { m_bHashSent = bHashSent; }
    struct SSentDigest
    {
        std::uint64_t nBytes = 0; // the file's first nBytes: every payload byte that went out
        std::string strSha256;    // lower-case hexadecimal
    };
    // Once the sender has ended: the hash of what it sent, whether the
    // transfer finished or not. None while it runs, when it never ran, was
    // abandoned, or hashing was not asked for.
    std::optional<SSentDigest> GetSentDigest() const;

    // An owner's stop with its reason: becomes the outcome unless the transfer
    // already has one, then closes. A plain Close() from the owner is the same
    // with EndedByOwner and no reason.
    void EndTransfer(ETransferOutcome eKind, const std::string& strReason);

    void Close() override;
    void OnConnect(int nErrorCode) override;
    void OnReceive(int nErrorCode) override;
    // The connection ended before a verdict: recorded and announced only; the
    // owner decides what to do about it.
    void OnClose(int nErrorCode) override;
    // Handles bytes as if they had just been received: the path OnReceive takes
    // after its read, for fuzzing the reassembly and the handlers without a peer.
    void FeedReceived(std::span<const std::uint8_t> bytes);
    void SendEndOfFile();
    void ReportError(int nCode);

    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

protected:
    IMessageBoxes* GetMessageBoxes() const { return m_pBoxes; }

private:
    void SendStartRequest();
    void ParseReceived(int nCount);
    bool HandleMessage(std::span<const std::uint8_t> packet);
    void OnChannelGrant(std::span<const std::uint8_t> packet);
    void OnResult(std::span<const std::uint8_t> packet);
    ERebootRequest ConfirmReboot(int& nRebootError);
    void NotifyOwner(UINT nMsg, WPARAM wParam);
    // Moves the phase forward and announces it; a phase already reached or
    // passed is ignored.
    void EnterPhase(ETransferPhase ePhase);
    // The sender's note that its end message went out can still be on its way
    // when a verdict or an end is handled: what it announces comes first.
    // Delivering is left once everything is acknowledged, or at once where
    // that is unknown, or when a verdict (bVerdict) shows the MCU has it all.
    void CatchUpEndSent(bool bVerdict = false);
    // The one place an outcome is set: the first one wins, and the owner hears
    // of it at once.
    void SetOutcome(ETransferOutcome eKind, int nCode, std::string strText,
                    ERebootRequest eReboot = ERebootRequest::NotAsked, int nRebootError = 0);

    static unsigned SenderThreadProc(void* pParam);
    // pHasher, when given, takes every payload byte once it has gone.
    void SendFileLoop(CSendHasher* pHasher);
    bool SendAll(const std::uint8_t* pBuf, std::size_t nLen);
    void ReportReadFailure(int nError);
    void ReportSliceFailure(const CSliceSource& source);
    // After the last data message, before the end: 0 while the file is the
    // image whose bytes went out, else ERROR_FILE_CHANGED or a system error.
    int CheckImageKept(CSendHasher* pHasher);

    std::string m_strFileName;
    std::uint64_t m_nFileSize = 0;
    CCmdTarget::CHandle m_owner;
    IMessageBoxes* m_pBoxes;
    bool m_bTransferring = false;
    CFile m_file;
    const CFile* m_pImage = nullptr;     // the owner's, when it shares one image between transfers
    CImageRecheck* m_pRecheck = nullptr; // the owner's, with its image
    std::atomic<std::uint8_t> m_nChannel{255};
    CTpktFramer m_framer; // the reassembly buffer and its fill count
    int m_nGranted = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bSendFailureReported{false};
    STransferOutcome m_outcome;
    ETransferPhase m_ePhase = ETransferPhase::Connecting;
    std::chrono::steady_clock::time_point m_tPhaseEntered;
    std::optional<std::uint8_t> m_verdict;
    CProgressRelay m_relay; // the snapshot, and the sender's progress on its way to the owner
    std::unique_ptr<QTimer> m_pDeliveryTimer; // reads the MCU's count while Delivering
    bool m_bHashSent = false;
    // Written by the sender as it ends; read once HasSenderEnded() says so.
    std::optional<SSentDigest> m_sentDigest;
    CKitThread m_sender;
};
