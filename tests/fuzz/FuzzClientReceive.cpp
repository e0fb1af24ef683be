// The client's receive path: whatever an MCU, or anything else answering on the
// rescue port, sends after the start request. The bytes go through the same
// reassembly and handlers as a real read, split into reads of varying size.
//
// Beyond "no crash, no hang, no sanitizer report", what must hold for any input:
// one outcome per transfer (at most one message box), a closed client socket
// stays closed and idle (no grant is taken after it), and no end message goes
// out for a file that was never read.

#include <chrono>
#include <vector>

#include "FuzzInput.h"
#include "kit/MessageBox.h"
#include "protocol/Messages.h"
#include "transfer/RescueClientSocket.h"

namespace {
constexpr std::uint8_t FLAG_ANSWER_YES = 0x01; // to the reboot question

class CFuzzOwner : public CCmdTarget
{
public:
    LRESULT WindowProc(UINT nMsg, WPARAM, LPARAM) override
    {
        if (nMsg == WM_SOCKET_STATE)
            m_states.push_back(m_pSocket->IsTransferring());
        else if (nMsg == WM_TRANSFER_PROGRESS)
            ++m_nProgress;
        return 0;
    }
    const CRescueClientSocket* m_pSocket = nullptr;
    std::vector<bool> m_states;
    int m_nProgress = 0;
};

class CFuzzBoxes : public IMessageBoxes
{
public:
    explicit CFuzzBoxes(bool bYes) : m_bYes(bYes) {}
    int MessageBox(const std::string&, const std::string&, unsigned nType) override
    {
        ++m_nShown;
        if ((nType & MB_TYPEMASK) == MB_YESNO)
            return m_bYes ? IDYES : IDNO;
        return IDOK;
    }
    int m_nShown = 0;

private:
    bool m_bYes;
};
} // namespace

int FuzzClientReceive(std::span<const std::uint8_t> input)
{
    CFuzzInput in(input);
    CFuzzOwner owner;
    CFuzzBoxes boxes((in.GetFlags() & FLAG_ANSWER_YES) != 0);
    {
        // Never connected and never opened: a grant starts a real sender, which
        // finds the file unreadable and asks for its report; a reboot request
        // goes to a socket that is not there. Neither waits for anything.
        CRescueClientSocket socket("/nonexistent/fuzz.hvp", &owner, &boxes);
        owner.m_pSocket = &socket;
        for (auto read = in.NextRead(); !read.empty(); read = in.NextRead())
            socket.FeedReceived(read);
        // The sender's report (if a grant started one) is served here, as the
        // dialog's event loop would.
        FUZZ_CHECK(KitWaitServing(std::chrono::seconds(10), [&] { return socket.HasSenderEnded(); }));
        KitServePendingMessages();

        FUZZ_CHECK(boxes.m_nShown <= 1);
        FUZZ_CHECK(owner.m_nProgress == 0);
        FUZZ_CHECK(!socket.HasSentEndOfFile());
        if (socket.IsClosed()) {
            FUZZ_CHECK(!socket.IsTransferring());
            FUZZ_CHECK(socket.GetChannel() == NO_CHANNEL);
        }
        if (socket.GetResultStatus() >= 0)
            FUZZ_CHECK(socket.IsClosed());
        // A grant makes the transfer run and a close ends it, each once.
        FUZZ_CHECK(owner.m_states.size() <= 2);
        if (!owner.m_states.empty())
            FUZZ_CHECK(owner.m_states.back() == socket.IsTransferring());
        if (owner.m_states.size() == 2)
            FUZZ_CHECK(owner.m_states[0] && !owner.m_states[1]);
    }
    return 0;
}
