// The real client socket taking one fuzz input, watched from outside: its owner
// notifications, its message boxes (answered as the flags byte says) and, through
// the kit's capture hook, every byte it sends.
//
// Nothing here is made per input that the client socket does not make itself:
// no connection, no event loop, no thread. The kit runs the sender on this thread
// when a grant starts it (one of the interleavings a real thread allows: the
// sender gets going before the next packet is parsed), and the pending calls a
// dialog's event loop would serve between two reads are served between two
// reads.

#include <cerrno>
#include <cstdio>

#include "ClientRecord.h"
#include "FuzzInput.h"
#include "kit/Fault.h"
#include "kit/MessageBox.h"
#include "resources/Resource.h"
#include "transfer/RescueClientSocket.h"

namespace {
class CRecorder : public CCmdTarget, public IMessageBoxes
{
public:
    CRecorder(SClientRecord& record, bool bYes) : m_record(record), m_bYes(bYes)
    {
        // The boxes' caption, as the dialog program sets it.
        if (AfxGetAppName() != APP_TITLE)
            AfxSetAppName(APP_TITLE);
        KitCaptureSends(&m_sent);
        KitRunThreadsInline(true);
    }
    ~CRecorder() override
    {
        KitRunThreadsInline(false);
        KitCaptureSends(nullptr);
    }

    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM) override
    {
        if (nMsg == WM_SOCKET_STATE)
            Add(m_pSocket->IsTransferring() ? "state transferring" : "state idle");
        else if (nMsg == WM_TRANSFER_PROGRESS)
            Add("progress " + std::to_string(wParam));
        else if (nMsg == WM_TRANSFER_ENDED)
            Add(std::string("ended ") + TransferOutcomeName(static_cast<ETransferOutcome>(wParam)));
        return 0;
    }

    int MessageBox(const std::string& strText, const std::string& strCaption, unsigned nType) override
    {
        char szType[8];
        // Every box of the client socket opens on the transfer's account; the
        // model speaks of the system's box types alone.
        const bool bUnasked = (nType & MB_UNASKED) != 0;
        std::snprintf(szType, sizeof szType, "%02X", nType & ~static_cast<unsigned>(MB_UNASKED));
        if (!bUnasked)
            Add("box without MB_UNASKED");
        Add("box " + std::string(szType) + " " + strCaption + ": " + strText);
        if ((nType & MB_TYPEMASK) == MB_YESNO)
            return m_bYes ? IDYES : IDNO;
        return IDOK;
    }

    // Sends are noted when the next action comes, or at the end.
    void FlushSent()
    {
        if (m_sent.empty())
            return;
        m_record.actions.push_back("send " + HexBytes(m_sent));
        m_sent.clear();
    }

    const CRescueClientSocket* m_pSocket = nullptr;

private:
    void Add(std::string strAction)
    {
        FlushSent();
        m_record.actions.push_back(std::move(strAction));
    }

    SClientRecord& m_record;
    bool m_bYes;
    std::vector<std::uint8_t> m_sent;
};
} // namespace

SClientRecord RunClientSocket(std::span<const std::uint8_t> input)
{
    CFuzzInput in(input);
    SClientRecord record;
    CRecorder recorder(record, (in.GetFlags() & FUZZ_CLIENT_ANSWER_YES) != 0);
    // A connection that has gone: the first send fails (the reboot request, as
    // the sender never gets to send).
    if (in.GetFlags() & FUZZ_CLIENT_SEND_FAILS)
        KitArmFault(EFaultPoint::Send, EPIPE);
    {
        CRescueClientSocket socket(FUZZ_CLIENT_FILE, &recorder, &recorder);
        recorder.m_pSocket = &socket;
        for (auto read = in.NextRead(); !read.empty(); read = in.NextRead()) {
            const std::size_t nBefore = record.actions.size();
            socket.FeedReceived(read);
            // Only a grant starts the sender, which is all that queues a call,
            // and it always notifies first: a read that did nothing visible left
            // nothing to serve (and serving costs a system call).
            if (record.actions.size() != nBefore)
                KitServePendingMessages();
        }
        FUZZ_CHECK(socket.HasSenderEnded());
        recorder.FlushSent();
        const STransferOutcome& outcome = socket.GetOutcome();
        record.strOutcome = TransferOutcomeName(outcome.eKind);
        record.nOutcomeCode = outcome.nCode;
        record.strReboot = RebootRequestName(outcome.eReboot);
        // Never connected, the socket ends only by closing itself: its outcome
        // says whether it did, and a verdict's status is the outcome's.
        const STransferProgress progress = socket.GetProgress();
        record.bTransferring = socket.IsTransferring();
        record.nChannel = record.bTransferring ? progress.nChannel : NO_CHANNEL;
        record.nResultStatus = ResultStatusOf(outcome);
        record.bClosed = outcome.eKind != ETransferOutcome::None;
        record.bEndSent = progress.bEndSent;
    }
    // Nothing may be left for the next input.
    KitServePendingMessages();
    if (in.GetFlags() & FUZZ_CLIENT_SEND_FAILS)
        KitDisarmFaults();
    return record;
}

std::string HexBytes(std::span<const std::uint8_t> bytes)
{
    static constexpr char s_digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        if (!s.empty())
            s += ' ';
        s += s_digits[b >> 4];
        s += s_digits[b & 15];
    }
    return s;
}

std::string DescribeClientRecord(const SClientRecord& record)
{
    std::string s;
    for (const auto& action : record.actions)
        s += "  " + action + "\n";
    s += "  outcome " + record.strOutcome + " (code " + std::to_string(record.nOutcomeCode) + ", reboot " +
         record.strReboot + ")\n";
    s += "  channel " + std::to_string(record.nChannel) + ", result " + std::to_string(record.nResultStatus) +
         (record.bTransferring ? ", transferring" : ", not transferring") +
         (record.bClosed ? ", closed" : ", open") + (record.bEndSent ? ", end sent" : "") + "\n";
    return s;
}
