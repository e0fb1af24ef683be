// The reference model of the client socket's receive rules: what it must do
// with the bytes an MCU sends, written from the protocol's rules as plain
// tables, and on purpose sharing no code with protocol/ or transfer/. Where the
// two disagree on an input, one of them is wrong.
//
// The rules, in the order the client applies them:
//
// Reads. A read takes at most as many bytes as the 8192-byte reassembly buffer
// has room for; the rest of what arrived comes in the next read. A closed client
// socket reads nothing more.
//
// Framing, at the start of what is buffered, for as long as a rule says "next":
//   | what is buffered                       | the client                      |
//   |----------------------------------------|---------------------------------|
//   | fewer than 4 bytes                     | waits for more                  |
//   | byte 0 is not 3, or byte 1 is not 0    | drops all it holds; read is over|
//   | length (bytes 2-3, big-endian) < 4     | drops all it holds; read is over|
//   | length > 8192 (can never fit)          | drops all it holds; read is over|
//   | fewer bytes than the length            | waits for more                  |
//   | otherwise                              | takes the packet; next          |
// Once a packet has closed the client socket, nothing more is parsed.
//
// Packets, by the byte after the header (a 4-byte packet has none):
//   | packet  | shorter than | otherwise                                        |
//   |---------|--------------|--------------------------------------------------|
//   | grant 2 | 9: ignored   | ignored if a grant was taken, or if bytes 5-8    |
//   |         |              | (little-endian) are 255; else: transferring,     |
//   |         |              | notify, channel = byte 5, start the sender       |
//   | result 4| 7: ignored   | ignored unless byte 5 is the channel (255 before |
//   |         |              | a grant); else the status's box, then close      |
//   | other   |              | ignored                                          |
//
// Results, by status (byte 6), each then ending the transfer with its outcome:
//   | 0 | "System is rescued successfully. Reboot system now?", Yes/No, question
//   |   | icon; on Yes MSG_REBOOT goes out; outcome rescued, reboot sent or    |
//   |   | declined (send-failed, nothing out, when the connection refuses it)  |
//   | 1 | "Invalid channel number!", OK, exclamation icon; invalid-channel     |
//   | 2 | "The packet file is invalid!", OK, exclamation icon; invalid-file    |
//   | * | no box; other-status, its code the status                            |
//
// Outcome: the first one set is the one; the owner hears of it at once.
// Close: not transferring, channel 255, no grant taken, notify; for good.
//
// The sender, started by a taken grant: on channel 255 it ends at once. On any
// other it cannot read the packet file (the harness never opens one) and asks
// the client socket, through its queue, to report it; when that is served
// (between two reads), a client socket not closed meanwhile
// ends with file-read-failed, then shows "Cannot read the file PATH\n" and the
// system's text for a read through no open file (EBADF, 9, on Linux;
// ERROR_INVALID_HANDLE, 6, on Windows) and closes.

#include <optional>

#include "ClientRecord.h"
#include "FuzzInput.h"
#include "kit/ErrorText.h"

namespace {
constexpr std::size_t HEADER = 4;
constexpr std::size_t BUFFER = 8192;
constexpr int NONE = 255;
constexpr const char* CAPTION = "Rescue Client for ZentroMax";

struct SBox
{
    const char* pszText;
    const char* pszType; // MB_OK | MB_ICONEXCLAMATION, or MB_YESNO | MB_ICONQUESTION
};
const SBox STATUS_BOXES[] = {
    {"System is rescued successfully. Reboot system now?", "24"},
    {"Invalid channel number!", "30"},
    {"The packet file is invalid!", "30"},
};
const char* const STATUS_OUTCOMES[] = {"rescued", "invalid-channel", "invalid-file"};
#ifdef _WIN32
constexpr int EBADF_CODE = 6;
#else
constexpr int EBADF_CODE = 9;
#endif
const std::vector<std::uint8_t> REBOOT = {0x03, 0x00, 0x00, 0x05, 0x06};

class CModel
{
public:
    CModel(SClientRecord& record, bool bYes, bool bSendFails)
        : m_record(record), m_bYes(bYes), m_bSendFails(bSendFails)
    {
        m_buf.reserve(BUFFER);
    }

    void Read(std::span<const std::uint8_t> bytes)
    {
        while (!bytes.empty() && !m_bClosed) {
            const std::size_t n = std::min(bytes.size(), BUFFER - m_buf.size());
            m_buf.insert(m_buf.end(), bytes.begin(), bytes.begin() + n);
            bytes = bytes.subspan(n);
            Parse();
        }
    }

    // Between two reads: the sender's report, if one waits.
    void ServeQueue()
    {
        if (!m_bSenderFailed)
            return;
        m_bSenderFailed = false;
        if (m_bClosed)
            return;
        // Ended before the box opens, so that the owner already shows what it is about.
        End("file-read-failed", EBADF_CODE);
        Box(std::string("Cannot read the file ") + FUZZ_CLIENT_FILE + "\n" + GetSystemErrorText(EBADF_CODE),
            "30");
        Close();
    }

    void Finish()
    {
        m_record.strOutcome = m_strOutcome;
        m_record.nOutcomeCode = m_nOutcomeCode;
        m_record.strReboot = m_strReboot;
        m_record.nChannel = m_nChannel;
        m_record.nResultStatus = m_nResultStatus;
        m_record.bTransferring = m_bTransferring;
        m_record.bClosed = m_bClosed;
    }

private:
    void Parse()
    {
        std::size_t off = 0;
        while (!m_bClosed && m_buf.size() - off >= HEADER) {
            const std::uint8_t* p = m_buf.data() + off;
            const std::size_t len = std::size_t{p[2]} * 256 + p[3];
            if (p[0] != 3 || p[1] != 0 || len < HEADER || len > BUFFER) {
                m_buf.clear();
                return;
            }
            if (len > m_buf.size() - off)
                break;
            Packet({p, len});
            off += len;
        }
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(off));
    }

    void Packet(std::span<const std::uint8_t> p)
    {
        if (p.size() >= 9 && p[4] == 2)
            Grant(p);
        else if (p.size() >= 7 && p[4] == 4)
            Result(p[5], p[6]);
    }

    void Grant(std::span<const std::uint8_t> p)
    {
        const bool bValue255 = p[5] == 255 && p[6] == 0 && p[7] == 0 && p[8] == 0;
        if (m_bGranted || bValue255)
            return;
        m_bTransferring = true;
        State();
        m_nChannel = p[5];
        m_bGranted = true;
        if (m_nChannel != NONE)
            m_bSenderFailed = true;
    }

    void Result(int nChannel, int nStatus)
    {
        if (nChannel != m_nChannel)
            return;
        m_nResultStatus = nStatus;
        if (nStatus < static_cast<int>(std::size(STATUS_BOXES))) {
            const bool bYes = Box(STATUS_BOXES[nStatus].pszText, STATUS_BOXES[nStatus].pszType);
            if (nStatus == 0 && bYes && !m_bSendFails)
                m_record.actions.push_back("send " + HexBytes(REBOOT));
            if (nStatus == 0)
                m_strReboot = !bYes ? "declined" : m_bSendFails ? "send-failed" : "sent";
            End(STATUS_OUTCOMES[nStatus], 0);
        } else {
            End("other-status", nStatus);
        }
        Close();
    }

    void End(const char* pszOutcome, int nCode)
    {
        if (m_strOutcome != "none")
            return;
        m_strOutcome = pszOutcome;
        m_nOutcomeCode = nCode;
        m_record.actions.push_back(std::string("ended ") + pszOutcome);
    }

    void Close()
    {
        End("ended-by-owner", 0);
        m_bClosed = true;
        m_bTransferring = false;
        m_nChannel = NONE;
        m_bGranted = false;
        State();
    }

    void State() { m_record.actions.push_back(m_bTransferring ? "state transferring" : "state idle"); }

    bool Box(const std::string& strText, const char* pszType)
    {
        m_record.actions.push_back(std::string("box ") + pszType + " " + CAPTION + ": " + strText);
        return std::string(pszType) == "24" && m_bYes;
    }

    SClientRecord& m_record;
    bool m_bYes;
    bool m_bSendFails;
    std::vector<std::uint8_t> m_buf;
    int m_nChannel = NONE;
    int m_nResultStatus = -1;
    std::string m_strOutcome = "none";
    int m_nOutcomeCode = 0;
    std::string m_strReboot = "not-asked";
    bool m_bGranted = false;
    bool m_bTransferring = false;
    bool m_bClosed = false;
    bool m_bSenderFailed = false;
};
} // namespace

SClientRecord RunClientModel(std::span<const std::uint8_t> input)
{
    CFuzzInput in(input);
    SClientRecord record;
    CModel model(record, (in.GetFlags() & FUZZ_CLIENT_ANSWER_YES) != 0,
                 (in.GetFlags() & FUZZ_CLIENT_SEND_FAILS) != 0);
    for (auto read = in.NextRead(); !read.empty(); read = in.NextRead()) {
        model.Read(read);
        model.ServeQueue();
    }
    model.Finish();
    return record;
}
