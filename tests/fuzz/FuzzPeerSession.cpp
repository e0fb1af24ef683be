// The simulated MCU's request parser: whatever a client, or anything else that
// connects, sends to rescue-peer. The bytes arrive in reads of varying size; the
// flags byte sets the peer's options that change how it parses.
//
// Beyond "no crash, no hang, no sanitizer report", what must hold for any input:
// every log line is one line; nothing is done on a connection after it was
// closed or reset; a received file is kept only when MSG_END completed it, with
// exactly the payload bytes received, and is dropped otherwise.

#include <string>
#include <vector>

#include "FuzzInput.h"
#include "peer/PeerSession.h"

namespace {
enum : std::uint8_t
{
    FLAG_TRACE = 0x01,
    FLAG_SAVE = 0x02,
    FLAG_HALF_CLOSE = 0x04,
    FLAG_NO_GRANT = 0x08,
    FLAG_LIMIT_KIND = 0x30, // none, close, reset, stop reading
    FLAG_LIMIT_SIZE = 0xC0,
};
constexpr std::uint64_t LIMIT_SIZES[] = {0, 1000, 4096, 16384};
// A disk that fills up: appends beyond this fail, so the session gives up saving.
constexpr std::size_t SINK_CAPACITY = 12 * 1024;

// Keeps the file in memory and checks the order of the session's calls.
class CFuzzSink : public IPeerFileSink
{
public:
    bool Begin(std::string_view strName, std::string&) override
    {
        FUZZ_CHECK(m_eState == EState::Idle);
        // A name that passed, with its '_' where it would have been hidden
        // or read as an option (one byte longer than any announced name then).
        FUZZ_CHECK(!strName.starts_with('.') && !strName.starts_with('-'));
        const std::string_view strAnnounced =
            strName.starts_with('_') && CheckAnnouncedName(strName) != "" ? strName.substr(1) : strName;
        FUZZ_CHECK(CheckAnnouncedName(strAnnounced).empty());
        FUZZ_CHECK(StoredFileName(strAnnounced) == strName);
        m_eState = EState::Open;
        return true;
    }
    bool Append(std::span<const std::uint8_t> bytes, std::string& strWhy) override
    {
        FUZZ_CHECK(m_eState == EState::Open);
        if (m_bytes.size() + bytes.size() > SINK_CAPACITY) {
            strWhy = "no space left";
            return false;
        }
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool Commit(std::string&) override
    {
        FUZZ_CHECK(m_eState == EState::Open);
        m_eState = EState::Committed;
        return true;
    }
    void Abandon() override
    {
        FUZZ_CHECK(m_eState == EState::Open);
        m_eState = EState::Abandoned;
    }

    enum class EState
    {
        Idle,
        Open,
        Committed,
        Abandoned
    };
    EState m_eState = EState::Idle;
    std::vector<std::uint8_t> m_bytes;
};

bool IsOneLine(const std::string& s)
{
    return s.find_first_of("\r\n") == std::string::npos;
}
} // namespace

int FuzzPeerSession(std::span<const std::uint8_t> input)
{
    CFuzzInput in(input);
    const std::uint8_t nFlags = in.GetFlags();
    SPeerOptions options;
    options.bTrace = nFlags & FLAG_TRACE;
    options.bHalfClose = nFlags & FLAG_HALF_CLOSE;
    options.bNoGrant = nFlags & FLAG_NO_GRANT;
    const std::uint64_t nLimit = LIMIT_SIZES[(nFlags & FLAG_LIMIT_SIZE) >> 6];
    switch ((nFlags & FLAG_LIMIT_KIND) >> 4) {
    case 1:
        options.closeAfter = nLimit;
        break;
    case 2:
        options.resetAfter = nLimit;
        break;
    case 3:
        options.stopReadingAfter = nLimit;
        break;
    default:
        break;
    }

    CFuzzSink sink;
    std::string strDone;
    {
        // Room for the largest read, not rescue-peer's 256 KiB: a buffer that
        // big would cost a mapping of its own per input.
        CPeerSession session(options, "127.0.0.1:40000", "127.0.0.1:7777",
                             (nFlags & FLAG_SAVE) ? &sink : nullptr, FUZZ_MAX_READ);
        bool bEnded = false;   // a Close or Reset was asked for
        bool bStopped = false; // told to read no more
        for (auto read = in.NextRead(); !read.empty() && session.IsReading(); read = in.NextRead()) {
            session.Feed(read);
            for (const auto& action : session.TakeActions()) {
                FUZZ_CHECK(!bEnded);
                if (action.eKind == SPeerAction::EKind::Close || action.eKind == SPeerAction::EKind::Reset)
                    bEnded = true;
                else if (action.eKind == SPeerAction::EKind::StopReading)
                    bStopped = true;
            }
            for (const auto& line : session.TakeLog())
                FUZZ_CHECK(IsOneLine(line.strText));
        }
        if (bEnded)
            FUZZ_CHECK(!session.IsOpen());
        if (bStopped || bEnded)
            FUZZ_CHECK(!session.IsReading());
        strDone = session.Finish();
        for (const auto& line : session.TakeLog())
            FUZZ_CHECK(IsOneLine(line.strText));
    }

    FUZZ_CHECK(IsOneLine(strDone));
    FUZZ_CHECK(strDone.rfind("done ", 0) == 0);
    const bool bEndSeen = PeerLineField(strDone, "end") == "yes";
    FUZZ_CHECK(sink.m_eState != CFuzzSink::EState::Open);
    if (sink.m_eState == CFuzzSink::EState::Committed) {
        FUZZ_CHECK(bEndSeen);
        FUZZ_CHECK(PeerLineField(strDone, "bytes") == std::to_string(sink.m_bytes.size()));
    }
    return 0;
}
