#pragma once
// One TCP connection to an MCU's rescue service carrying one packet-file
// transfer: announce the file, take a channel, stream it from a worker thread,
// act on the verdict. A closed client socket is never reused.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "kit/AsyncSocket.h"
#include "kit/File.h"
#include "kit/MessageBox.h"
#include "kit/Thread.h"
#include "protocol/Tpkt.h"

// Sent synchronously to the owner.
constexpr UINT WM_SOCKET_STATE = WM_USER;          // re-read IsTransferring; wParam 0
constexpr UINT WM_TRANSFER_PROGRESS = WM_USER + 1; // wParam: 0..1000 (can pass 1000)

constexpr UINT RESCUE_PORT = 7777;
constexpr std::uint32_t PROGRESS_SCALE = 1000;

class CRescueClientSocket : public CAsyncSocket
{
public:
    // pOwner receives the two notifications; pBoxes shows the operator's
    // messages (the installed default when null). Neither is owned.
    CRescueClientSocket(const std::string& strFileName, CCmdTarget* pOwner, IMessageBoxes* pBoxes = nullptr);
    // Must not run while the sender runs; if it does, it stops the sender and
    // waits for it (serving its calls) rather than free what it uses.
    ~CRescueClientSocket() override;

    bool IsTransferring() const { return m_bTransferring; }
    bool HasSenderEnded() const { return m_sender.HasEnded(); }
    // The sender thread outlives this call; the caller keeps the object alive.
    // The file's lock goes, so that later transfers of the same file can open it.
    void AbandonSender()
    {
        m_sender.Detach();
        m_file.Unlock();
    }

    void Close() override;
    void OnConnect(int nErrorCode) override;
    void OnReceive(int nErrorCode) override;
    // Handles bytes as if they had just been received: the path OnReceive takes
    // after its read, for fuzzing the reassembly and the handlers without a peer.
    void FeedReceived(std::span<const std::uint8_t> bytes);
    void SendEndOfFile();
    void ReportError(int nCode);

    // For tools that report on a transfer.
    const std::string& GetFileName() const { return m_strFileName; }
    std::uint64_t GetFileSize() const { return m_nFileSize; }
    std::uint64_t GetBytesSent() const { return m_nBytesSent.load(std::memory_order_relaxed); }
    std::uint8_t GetChannel() const { return m_nChannel; }
    bool HasSentEndOfFile() const { return m_bEndSent; }
    bool IsClosed() const { return m_bStop; }
    // The status of the result that ended the transfer; -1 while none has come.
    int GetResultStatus() const { return m_nResultStatus; }

    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

protected:
    IMessageBoxes* GetMessageBoxes() const { return m_pBoxes; }

private:
    void SendStartRequest();
    void ParseReceived(int nCount);
    bool HandleMessage(std::span<const std::uint8_t> packet);
    void OnChannelGrant(std::span<const std::uint8_t> packet);
    void OnResult(std::span<const std::uint8_t> packet);
    void ConfirmReboot();
    void NotifyOwner(UINT nMsg, WPARAM wParam);

    static unsigned SenderThreadProc(void* pParam);
    void SendFileLoop();
    bool SendAll(const std::uint8_t* pBuf, std::size_t nLen);
    void ReportReadFailure(int nError);

    std::string m_strFileName;
    std::uint64_t m_nFileSize = 0;
    std::atomic<std::uint64_t> m_nBytesSent{0};
    CCmdTarget::CHandle m_owner;
    IMessageBoxes* m_pBoxes;
    bool m_bTransferring = false;
    CFile m_file;
    std::atomic<std::uint8_t> m_nChannel{255};
    CTpktFramer m_framer; // the reassembly buffer and its fill count
    int m_nGranted = 0;
    int m_nResultStatus = -1;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bEndSent{false};
    CKitThread m_sender;
};
