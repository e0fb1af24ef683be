#pragma once
// The simulated MCU's side of one rescue connection, with no I/O of its own: it
// is given the bytes that arrived and answers with the bytes to send, what to do
// with the connection and what to log. The program around it owns the socket
// and the disk, so tests and fuzzers can drive the same logic byte by byte.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Messages.h"

class QCryptographicHash;

// How the peer answers; every fault mode is off by default.
struct SPeerOptions
{
    // The 32-bit grant value; its lowest byte is the channel the data must use.
    std::uint32_t nGrantValue = 5;
    std::uint8_t nStatus = RESULT_SUCCESS;
    std::optional<std::uint8_t> resultChannel; // instead of the granted channel
    std::optional<std::uint32_t> secondGrant;  // straight after the real grant
    std::vector<std::uint8_t> beforeGrant;     // raw bytes after the start request
    std::optional<unsigned> badLength;         // a header with this length field
    std::optional<std::uint64_t> closeAfter;   // payload bytes
    std::optional<std::uint64_t> resetAfter;
    std::optional<std::uint64_t> stopReadingAfter;
    int nVerdictDelayMs = 0;
    // The first this many sessions on each listening address are refused: an
    // MCU whose rescue service is not ready yet. The program that accepts
    // counts them and sets bRefuse on those sessions.
    unsigned nRefuseFirst = 0;
    bool bRefuse = false; // reset the connection at the start request, before any grant
    bool bGrant255First = false;
    bool bNoGrant = false;
    bool bResultBeforeGrant = false;
    bool bBadHeader = false;
    bool bShortGrant = false;
    bool bShortResult = false;
    bool bHalfClose = false;
    bool bDiscard = false; // neither hash nor keep the payload
    bool bTrace = false;
    // The status of the result when a file that was to be saved was not: a
    // file the MCU could not keep is no success.
    std::uint8_t nSaveFailedStatus = 3;

    std::uint8_t GetChannel() const { return static_cast<std::uint8_t>(nGrantValue & 0xFF); }
};

// What the connection must do next, in order.
struct SPeerAction
{
    enum class EKind
    {
        Reply,         // write bytes
        Pause,         // wait nMs before the next action
        StopReading,   // read nothing more, keep the connection open
        ShutdownWrite, // send a FIN, keep reading
        Close,         // close the connection
        Reset,         // abort the connection with a reset
    };
    EKind eKind;
    std::vector<std::uint8_t> bytes;
    int nMs = 0;
    // Set on a reply that is a whole result: the status it carries.
    std::optional<std::uint8_t> resultStatus;
};

struct SPeerLogLine
{
    bool bError; // stderr rather than stdout
    std::string strText;
};

// Where a received packet file goes. Begin gets the StoredFileName of a name that
// has already passed CheckAnnouncedName; Commit is called only once the transfer is complete, and
// Abandon whenever it is not.
class IPeerFileSink
{
public:
    virtual ~IPeerFileSink() = default;
    virtual bool Begin(std::string_view strName, std::string& strWhy) = 0;
    virtual bool Append(std::span<const std::uint8_t> bytes, std::string& strWhy) = 0;
    virtual bool Commit(std::string& strWhy) = 0;
    virtual void Abandon() = 0;
};

// Why an announced name cannot be stored as a file, or "" when it can: a single
// plain file name of 1 to 127 bytes, no separator of either kind, not "." or
// "..", no control bytes.
std::string CheckAnnouncedName(std::string_view strName);

// The name a received file is stored under: the announced name, with a '_'
// before one that starts with '.' or '-', so that no client can make a hidden
// file (a .bash_profile, were the folder someone's home) or a name that a
// shell in the folder would read as an option.
std::string StoredFileName(std::string_view strName);

// The name as the peer's log lines show it: every byte outside 0x21..0x7E, and
// the bytes \ " =, written as \xHH, so a value never holds a space.
std::string EscapeForLog(std::string_view strBytes);

// The value of " key=VALUE" in one of the lines above ("" when absent): values
// never hold a space, so a space ends them.
std::string PeerLineField(const std::string& strLine, const std::string& strKey);

class CPeerSession
{
public:
    // Received bytes are parsed where they land; a read should offer at least
    // this much room.
    static constexpr std::size_t RECV_CHUNK = 256 * 1024;

    // strPeer names the client, strMcu where it reached this MCU (both
    // ADDR:PORT): every line ends in mcu=strMcu, so that one process serving
    // many addresses tells its MCUs apart. nRecvChunk replaces RECV_CHUNK for
    // a caller that only ever Feeds smaller pieces (a fuzzer making a session
    // per input).
    CPeerSession(const SPeerOptions& options, std::string strPeer, std::string strMcu,
                 IPeerFileSink* pSink = nullptr, std::size_t nRecvChunk = RECV_CHUNK);
    ~CPeerSession();
    CPeerSession(const CPeerSession&) = delete;
    CPeerSession& operator=(const CPeerSession&) = delete;

    // Where the next received bytes go, and how many fit (never less than
    // the chunk the session was made with).
    std::uint8_t* GetWritePtr() { return m_framer.GetWritePtr(); }
    std::size_t GetWriteSpace() const { return static_cast<std::size_t>(m_framer.GetWriteSpace()); }
    // Handles nCount bytes freshly written at GetWritePtr().
    void Commit(std::size_t nCount);
    // Copies and handles bytes of any length.
    void Feed(std::span<const std::uint8_t> bytes);

    // False once the session has decided to end the connection.
    bool IsOpen() const { return m_bOpen; }
    // False once no more bytes should be read (closed, or told to stop).
    bool IsReading() const { return m_bOpen && m_bReading; }

    std::vector<SPeerAction> TakeActions();
    std::vector<SPeerLogLine> TakeLog();
    // The connection has written a result carrying nStatus.
    void MarkResultSent(std::uint8_t nStatus) { m_sentStatus = nStatus; }
    // The connection is over: drops an unfinished file and returns the "done"
    // line. Log lines it adds are in TakeLog().
    std::string Finish();

private:
    void HandlePacket(std::span<const std::uint8_t> packet);
    void OnStart(std::span<const std::uint8_t> packet);
    void OnData(std::span<const std::uint8_t> packet);
    void OnEnd(std::span<const std::uint8_t> packet);
    void CheckThresholds();
    void CheckChannel(std::uint8_t nChannel, std::string_view strWhat);
    void Trace(std::span<const std::uint8_t> packet, std::uint8_t nType);
    std::string Expected() const;
    void Fail(const std::string& strWhy);
    void Unexpected(const std::string& strWhat);
    void StopSaving();
    // A file that was to be saved is not: the line says why and, while the
    // result is still to come, which status it will carry.
    void NotSaved(const std::string& strWhat, const std::string& strWhy);
    void Reply(std::vector<std::uint8_t> bytes, std::optional<std::uint8_t> resultStatus = {});
    void ReplyGrant(std::uint32_t nValue);
    void ReplyResult();
    void Act(SPeerAction::EKind eKind, int nMs = 0);
    void Log(bool bError, std::string strText);

    SPeerOptions m_options;
    std::string m_strPeer;
    std::string m_strMcu;
    IPeerFileSink* m_pSink;
    std::unique_ptr<QCryptographicHash> m_pHash;

    // The client's framer with room for a whole read beside a partial packet;
    // no packet may be longer than the longest MSG_DATA.
    CTpktFramerT<static_cast<int>(RECV_CHUNK + MSG_DATA_MAX_LEN)> m_framer;

    bool m_bOpen = true;
    bool m_bReading = true;
    bool m_bStarted = false;
    bool m_bEnded = false;
    bool m_bReboot = false;
    bool m_bSaving = false;
    bool m_bSaveFailed = false;
    bool m_bChannelWarned = false;
    std::string m_strName;
    std::uint64_t m_nPayload = 0;
    std::uint64_t m_nDataCount = 0;
    std::optional<std::uint8_t> m_grantedChannel; // of the first grant a client can accept
    std::optional<std::uint8_t> m_sentStatus;

    std::vector<SPeerAction> m_actions;
    std::vector<SPeerLogLine> m_log;
};
