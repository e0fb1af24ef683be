#include "peer/PeerSession.h"

#include <QCryptographicHash>
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "kit/tool/SafeSave.h"

namespace {
constexpr std::size_t MAX_NAME_LEN = FILE_NAME_FIELD_LEN - 1;

std::string Hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char s_digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s += s_digits[b >> 4];
        s += s_digits[b & 0x0F];
    }
    return s;
}

// A log value never holds a space: unknown codes are shown as their number.
std::string TypeToken(std::uint8_t nType)
{
    return nType >= MSG_START && nType <= MSG_REBOOT ? MessageTypeName(nType) : std::to_string(nType);
}

template <std::size_t N> std::vector<std::uint8_t> ToVector(const std::array<std::uint8_t, N>& buf)
{
    return {buf.begin(), buf.end()};
}

// A whole message cut short by its last byte, its length field saying so: the
// framing holds and only the message is too short.
std::vector<std::uint8_t> CutLastByte(std::vector<std::uint8_t> bytes)
{
    bytes.pop_back();
    OverwriteField(bytes, EPacketField::TpktLength, static_cast<unsigned>(bytes.size()));
    return bytes;
}

std::string SizeError(std::string_view strType, std::string_view strExpected, std::size_t nGot)
{
    return "expected " + std::string(strType) + " of " + std::string(strExpected) + " bytes, got " +
           std::to_string(nGot);
}
} // namespace

std::string CheckAnnouncedName(std::string_view strName)
{
    if (strName.empty())
        return "expected a file name, got an empty one";
    if (strName.size() > MAX_NAME_LEN)
        return "expected a file name of at most " + std::to_string(MAX_NAME_LEN) + " bytes, got " +
               std::to_string(strName.size());
    if (strName == "." || strName == "..")
        return "expected a plain file name, got the folder name \"" + std::string(strName) + "\"";
    // '/' is no byte of any code page's double-byte characters; 0x5C is, so
    // '\\' is looked for as the system reads the name.
    const std::string strSeparator = "expected a plain file name, got the path separator ";
    if (strName.find('/') != std::string_view::npos)
        return strSeparator + "'/'";
    if (HoldsBackslash(strName))
        return strSeparator + "'\\'";
    for (char c : strName) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20 || b == 0x7F)
            return "expected a plain file name, got the control byte 0x" + Hex({&b, 1});
    }
    // What else the system keeps out of a folder's entries: on Windows device
    // names, trailing dots and spaces, stream names and a few characters.
    if (!IsSingleEntryName(strName))
        return "expected a plain file name, got one this system cannot store as it is";
    return {};
}

std::string StoredFileName(std::string_view strName)
{
    if (strName.starts_with('.') || strName.starts_with('-'))
        return "_" + std::string(strName);
    return std::string(strName);
}

std::string PeerLineField(const std::string& strLine, const std::string& strKey)
{
    const std::string strNeedle = " " + strKey + "=";
    auto nPos = strLine.find(strNeedle);
    if (nPos == std::string::npos)
        return {};
    nPos += strNeedle.size();
    return strLine.substr(nPos, strLine.find(' ', nPos) - nPos);
}

std::string EscapeForLog(std::string_view strBytes)
{
    std::string s;
    for (char c : strBytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x21 || b > 0x7E || c == '\\' || c == '"' || c == '=')
            s += "\\x" + Hex({&b, 1});
        else
            s += c;
    }
    return s;
}

CPeerSession::CPeerSession(const SPeerOptions& options, std::string strPeer, std::string strMcu,
                           IPeerFileSink* pSink, std::size_t nRecvChunk)
    : m_options(options), m_strPeer(std::move(strPeer)), m_strMcu(std::move(strMcu)),
      m_pSink(options.bDiscard ? nullptr : pSink),
      m_framer(static_cast<int>(MSG_DATA_MAX_LEN),
               static_cast<int>(std::min(nRecvChunk, RECV_CHUNK) + MSG_DATA_MAX_LEN))
{
    if (!m_options.bDiscard)
        m_pHash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
}

CPeerSession::~CPeerSession()
{
    if (m_bSaving)
        m_pSink->Abandon();
}

void CPeerSession::Feed(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty() && IsReading()) {
        const std::size_t nCount = std::min(bytes.size(), GetWriteSpace());
        std::memcpy(GetWritePtr(), bytes.data(), nCount);
        bytes = bytes.subspan(nCount);
        Commit(nCount);
    }
}

void CPeerSession::Commit(std::size_t nCount)
{
    if (!IsReading()) {
        if (!m_bOpen)
            m_framer.Clear();
        return;
    }
    const int nTaken = static_cast<int>(std::min(nCount, GetWriteSpace()));
    // The framer judges a length from the header alone, so a client announcing
    // a huge packet is refused at once instead of being waited for; the MCU
    // does not resynchronise on garbage but ends the connection.
    const auto eStatus = m_framer.Commit(nTaken, [this](std::span<const std::uint8_t> packet) {
        HandlePacket(packet);
        CheckThresholds();
        return IsReading();
    });
    if (eStatus == decltype(m_framer)::EStatus::Dropped)
        Fail(m_framer.GetLastError());
    if (!m_bOpen)
        m_framer.Clear();
}

void CPeerSession::HandlePacket(std::span<const std::uint8_t> packet)
{
    const auto type = PacketType(packet);
    if (!type) {
        if (m_options.bTrace)
            Log(false, "recv peer=" + m_strPeer + " type=- len=" + std::to_string(packet.size()) +
                           " hex=" + Hex(packet));
        return Unexpected("an empty packet of 4 bytes");
    }
    if (m_options.bTrace)
        Trace(packet, *type);

    switch (*type) {
    case MSG_START:
        if (m_bStarted)
            return Unexpected("a second MSG_START");
        return OnStart(packet);
    case MSG_DATA:
        if (!m_grantedChannel || m_bEnded)
            return Unexpected("MSG_DATA");
        return OnData(packet);
    case MSG_END:
        if (!m_grantedChannel || m_bEnded)
            return Unexpected("MSG_END");
        return OnEnd(packet);
    case MSG_REBOOT:
        if (!m_bStarted)
            return Unexpected("MSG_REBOOT");
        if (packet.size() != MSG_REBOOT_LEN)
            return Fail(SizeError("MSG_REBOOT", std::to_string(MSG_REBOOT_LEN), packet.size()));
        m_bReboot = true;
        return;
    case MSG_GRANT:
    case MSG_RESULT:
        return Unexpected(MessageTypeName(*type) + ", which only the MCU sends");
    default:
        return Unexpected("unknown message type " + std::to_string(*type));
    }
}

void CPeerSession::OnStart(std::span<const std::uint8_t> packet)
{
    if (packet.size() != MSG_START_LEN)
        return Fail(SizeError("MSG_START", std::to_string(MSG_START_LEN), packet.size()));
    m_bStarted = true;
    m_strName = std::string(ReadStartName(packet).value_or(std::string_view()));
    if (m_options.bRefuse) {
        // Once the request is in, the client has its connection: the reset
        // reads as a connection lost before the grant, the same every time.
        Log(true, "note peer=" + m_strPeer + ": resetting the connection at its start request, as asked");
        m_bOpen = false;
        return Act(SPeerAction::EKind::Reset);
    }

    if (m_pSink) {
        const std::string strRefused = CheckAnnouncedName(m_strName);
        std::string strWhy;
        if (!strRefused.empty())
            NotSaved("refused", strRefused + "; not saving");
        else if (!m_pSink->Begin(StoredFileName(m_strName), strWhy))
            NotSaved("not saved", strWhy);
        else
            m_bSaving = true;
    }

    // The misbehaviours a client must survive come first, each as its own reply
    // so that joining or dripping them is up to the connection.
    if (!m_options.beforeGrant.empty())
        Reply(m_options.beforeGrant);
    if (m_options.bBadHeader) {
        std::array<std::uint8_t, MSG_GRANT_LEN> grant;
        BuildGrant(grant, m_options.nGrantValue);
        OverwriteField(grant, EPacketField::TpktVersion, TPKT_VERSION + 1);
        Reply(ToVector(grant));
    }
    if (m_options.badLength) {
        // Zeros after a header whose length field says what was asked, even
        // where that is less than the header itself.
        const unsigned nLen = *m_options.badLength;
        std::vector<std::uint8_t> bytes(std::max<std::size_t>(nLen, TPKT_HDR_LEN));
        BuildBlankPacket(bytes);
        OverwriteField(bytes, EPacketField::TpktLength, nLen);
        Reply(std::move(bytes));
    }
    if (m_options.bResultBeforeGrant)
        ReplyResult();
    if (m_options.bGrant255First)
        ReplyGrant(GRANT_NONE);
    if (!m_options.bNoGrant) {
        if (m_options.bShortGrant) {
            std::array<std::uint8_t, MSG_GRANT_LEN> grant;
            BuildGrant(grant, m_options.nGrantValue);
            Reply(CutLastByte(ToVector(grant)));
        } else {
            ReplyGrant(m_options.nGrantValue);
        }
    }
    if (m_options.secondGrant)
        ReplyGrant(*m_options.secondGrant);
}

void CPeerSession::OnData(std::span<const std::uint8_t> packet)
{
    const auto data = ReadData(packet);
    if (!data)
        return Fail(SizeError("MSG_DATA",
                              std::to_string(MSG_DATA_HDR_LEN) + " to " + std::to_string(MSG_DATA_MAX_LEN),
                              packet.size()));
    CheckChannel(data->nChannel, "MSG_DATA");
    m_nPayload += data->payload.size();
    ++m_nDataCount;
    if (m_pHash)
        m_pHash->addData(QByteArrayView(data->payload.data(), static_cast<qsizetype>(data->payload.size())));
    std::string strWhy;
    if (m_bSaving && !m_pSink->Append(data->payload, strWhy)) {
        StopSaving();
        NotSaved("not saved", strWhy);
    }
}

void CPeerSession::OnEnd(std::span<const std::uint8_t> packet)
{
    if (packet.size() != MSG_END_LEN)
        return Fail(SizeError("MSG_END", std::to_string(MSG_END_LEN), packet.size()));
    CheckChannel(*ReadEndChannel(packet), "MSG_END");
    m_bEnded = true;

    if (m_bSaving) {
        std::string strWhy;
        m_bSaving = false;
        if (m_pSink->Commit(strWhy)) {
            Log(false, "saved peer=" + m_strPeer + " name=" + EscapeForLog(m_strName) + " bytes=" +
                           std::to_string(m_nPayload) + " file=" + EscapeForLog(StoredFileName(m_strName)));
        } else {
            m_pSink->Abandon();
            NotSaved("not saved", strWhy);
        }
    }

    if (m_options.bHalfClose)
        return Act(SPeerAction::EKind::ShutdownWrite);
    if (m_options.nVerdictDelayMs > 0)
        Act(SPeerAction::EKind::Pause, m_options.nVerdictDelayMs);
    ReplyResult();
}

void CPeerSession::CheckThresholds()
{
    if (!m_bStarted || !IsReading())
        return;
    auto reached = [this](const std::optional<std::uint64_t>& limit) {
        return limit && m_nPayload >= *limit;
    };
    auto note = [this](const char* pszWhat) {
        Log(true, "note peer=" + m_strPeer + ": " + pszWhat + " after " + std::to_string(m_nPayload) +
                      " payload bytes, as asked");
    };
    if (reached(m_options.resetAfter)) {
        note("resetting the connection");
        m_bOpen = false;
        Act(SPeerAction::EKind::Reset);
    } else if (reached(m_options.closeAfter)) {
        note("closing the connection");
        m_bOpen = false;
        Act(SPeerAction::EKind::Close);
    } else if (reached(m_options.stopReadingAfter)) {
        note("no longer reading");
        m_bReading = false;
        Act(SPeerAction::EKind::StopReading);
    }
}

void CPeerSession::CheckChannel(std::uint8_t nChannel, std::string_view strWhat)
{
    if (nChannel == *m_grantedChannel || m_bChannelWarned)
        return;
    // Worth a word, not a disconnect: the transfer still tells what the client sent.
    m_bChannelWarned = true;
    Log(true, "warning peer=" + m_strPeer + ": " + std::string(strWhat) + " on channel " +
                  std::to_string(nChannel) + ", expected the granted channel " +
                  std::to_string(*m_grantedChannel));
}

void CPeerSession::Trace(std::span<const std::uint8_t> packet, std::uint8_t nType)
{
    std::string s =
        "recv peer=" + m_strPeer + " type=" + TypeToken(nType) + " len=" + std::to_string(packet.size());
    if (nType == MSG_DATA && packet.size() >= MSG_DATA_HDR_LEN) {
        s += " channel=" + std::to_string(packet[5]) +
             " payload=" + std::to_string(packet.size() - MSG_DATA_HDR_LEN) +
             " hex=" + Hex(packet.first(MSG_DATA_HDR_LEN));
    } else {
        if (nType == MSG_END && packet.size() >= MSG_END_LEN)
            s += " channel=" + std::to_string(packet[5]);
        s += " hex=" + Hex(packet);
    }
    Log(false, std::move(s));
}

std::string CPeerSession::Expected() const
{
    if (!m_bStarted)
        return "MSG_START";
    if (!m_grantedChannel)
        return "nothing before a grant";
    if (!m_bEnded)
        return "MSG_DATA or MSG_END";
    return "MSG_REBOOT or the connection's close";
}

void CPeerSession::Fail(const std::string& strWhy)
{
    Log(true, "error peer=" + m_strPeer + ": " + strWhy + "; closing");
    m_bOpen = false;
    Act(SPeerAction::EKind::Close);
}

void CPeerSession::Unexpected(const std::string& strWhat)
{
    Fail("expected " + Expected() + ", got " + strWhat);
}

void CPeerSession::StopSaving()
{
    if (m_bSaving)
        m_pSink->Abandon();
    m_bSaving = false;
}

void CPeerSession::NotSaved(const std::string& strWhat, const std::string& strWhy)
{
    m_bSaveFailed = true;
    std::string strLine = strWhat + " peer=" + m_strPeer + " name=" + EscapeForLog(m_strName) + ": " + strWhy;
    if (!m_bEnded || !m_sentStatus)
        strLine += "; the result will carry status " + std::to_string(m_options.nSaveFailedStatus);
    Log(true, std::move(strLine));
}

void CPeerSession::Reply(std::vector<std::uint8_t> bytes, std::optional<std::uint8_t> resultStatus)
{
    m_actions.push_back({SPeerAction::EKind::Reply, std::move(bytes), 0, resultStatus});
}

void CPeerSession::ReplyGrant(std::uint32_t nValue)
{
    std::array<std::uint8_t, MSG_GRANT_LEN> grant;
    BuildGrant(grant, nValue);
    Reply(ToVector(grant));
    // The client takes the first grant that is not 255, by its lowest byte.
    if (!m_grantedChannel && nValue != GRANT_NONE)
        m_grantedChannel = static_cast<std::uint8_t>(nValue & 0xFF);
}

void CPeerSession::ReplyResult()
{
    const std::uint8_t nChannel =
        m_options.resultChannel.value_or(m_grantedChannel.value_or(m_options.GetChannel()));
    std::array<std::uint8_t, MSG_RESULT_LEN> result;
    const std::uint8_t nStatus = m_bSaveFailed ? m_options.nSaveFailedStatus : m_options.nStatus;
    BuildResult(result, nChannel, nStatus);
    if (m_options.bShortResult)
        return Reply(CutLastByte(ToVector(result)));
    Reply(ToVector(result), nStatus);
}

void CPeerSession::Act(SPeerAction::EKind eKind, int nMs)
{
    m_actions.push_back({eKind, {}, nMs, std::nullopt});
}

void CPeerSession::Log(bool bError, std::string strText)
{
    if (!m_strMcu.empty())
        strText += " mcu=" + m_strMcu;
    m_log.push_back({bError, std::move(strText)});
}

std::vector<SPeerAction> CPeerSession::TakeActions()
{
    return std::exchange(m_actions, {});
}

std::vector<SPeerLogLine> CPeerSession::TakeLog()
{
    return std::exchange(m_log, {});
}

std::string CPeerSession::Finish()
{
    if (m_bSaving) {
        StopSaving();
        Log(true, "not saved peer=" + m_strPeer + " name=" + EscapeForLog(m_strName) +
                      ": the connection ended before MSG_END; the partial file was removed");
        m_bSaveFailed = true;
    }
    m_bOpen = false;
    const std::string strHash = m_pHash ? m_pHash->result().toHex().toStdString() : "-";
    return "done peer=" + m_strPeer + " name=" + EscapeForLog(m_strName) +
           " bytes=" + std::to_string(m_nPayload) + " sha256=" + strHash +
           " status=" + (m_sentStatus ? std::to_string(*m_sentStatus) : "-") +
           " reboot=" + (m_bReboot ? "yes" : "no") + " end=" + (m_bEnded ? "yes" : "no") +
           " data=" + std::to_string(m_nDataCount) + (m_strMcu.empty() ? "" : " mcu=" + m_strMcu);
}
