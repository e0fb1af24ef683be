#include "protocol/Messages.h"

#include <algorithm>
#include <cstring>
#include <string>

std::optional<std::uint8_t> CByteReader::U8()
{
    if (!Has(1))
        return std::nullopt;
    return m_bytes[m_nPos++];
}

std::optional<std::uint32_t> CByteReader::U32Le()
{
    if (!Has(4))
        return std::nullopt;
    const auto* p = m_bytes.data() + m_nPos;
    m_nPos += 4;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::optional<std::span<const std::uint8_t>> CByteReader::Bytes(std::size_t nCount)
{
    if (!Has(nCount))
        return std::nullopt;
    auto out = m_bytes.subspan(m_nPos, nCount);
    m_nPos += nCount;
    return out;
}

bool CWriteCursor::Take(std::size_t nCount)
{
    if (!m_bOk || nCount > GetRoom())
        return m_bOk = false;
    return true;
}

bool CWriteCursor::PutU8(std::uint8_t nValue)
{
    if (!Take(1))
        return false;
    m_bytes[m_nPos++] = nValue;
    return true;
}

bool CWriteCursor::PutU16Be(std::uint16_t nValue)
{
    if (!Take(2))
        return false;
    m_bytes[m_nPos++] = static_cast<std::uint8_t>(nValue >> 8);
    m_bytes[m_nPos++] = static_cast<std::uint8_t>(nValue);
    return true;
}

bool CWriteCursor::PutU32Le(std::uint32_t nValue)
{
    if (!Take(4))
        return false;
    for (int i = 0; i < 4; ++i)
        m_bytes[m_nPos++] = static_cast<std::uint8_t>(nValue >> (8 * i));
    return true;
}

bool CWriteCursor::PutBytes(std::span<const std::uint8_t> bytes)
{
    if (!Take(bytes.size()))
        return false;
    if (!bytes.empty())
        std::memcpy(m_bytes.data() + m_nPos, bytes.data(), bytes.size());
    m_nPos += bytes.size();
    return true;
}

bool CWriteCursor::PutZeros(std::size_t nCount)
{
    if (!Take(nCount))
        return false;
    std::memset(m_bytes.data() + m_nPos, 0, nCount);
    m_nPos += nCount;
    return true;
}

bool OverwriteField(std::span<std::uint8_t> packet, EPacketField eField, unsigned nValue)
{
    switch (eField) {
    case EPacketField::TpktVersion:
        return CWriteCursor(packet).PutU8(static_cast<std::uint8_t>(nValue));
    case EPacketField::TpktReserved:
        return packet.size() >= 1 && CWriteCursor(packet.subspan(1)).PutU8(static_cast<std::uint8_t>(nValue));
    case EPacketField::TpktLength:
        return packet.size() >= 2 &&
               CWriteCursor(packet.subspan(2)).PutU16Be(static_cast<std::uint16_t>(nValue));
    case EPacketField::Type:
        return packet.size() >= TPKT_HDR_LEN &&
               CWriteCursor(packet.subspan(TPKT_HDR_LEN)).PutU8(static_cast<std::uint8_t>(nValue));
    }
    return false;
}

std::string_view FileNameFromPath(std::string_view strPath, bool (*pfnIsLeadByte)(unsigned char))
{
    auto nBackslash = std::string_view::npos;
    auto nSlash = std::string_view::npos;
    for (std::size_t i = 0; i < strPath.size(); ++i) {
        const auto c = static_cast<unsigned char>(strPath[i]);
        if (c == '\\')
            nBackslash = i;
        else if (c == '/')
            nSlash = i;
        else if (pfnIsLeadByte && i + 1 < strPath.size() && pfnIsLeadByte(c))
            ++i; // the trailing byte belongs to this character
    }
    const auto nSep = nBackslash != std::string_view::npos ? nBackslash : nSlash;
    return nSep == std::string_view::npos ? strPath : strPath.substr(nSep + 1);
}

namespace {
void PutTpktHeader(CWriteCursor& w, std::size_t nLen)
{
    w.PutU8(TPKT_VERSION);
    w.PutU8(0);
    w.PutU16Be(static_cast<std::uint16_t>(nLen));
}

// The header and type byte; the cursor is left at the message's first field.
CWriteCursor StartPacket(std::span<std::uint8_t> packet, std::uint8_t nType)
{
    CWriteCursor w(packet);
    PutTpktHeader(w, packet.size());
    w.PutU8(nType);
    return w;
}

// The packet after its header, once its length and type byte are known good.
std::optional<CByteReader> Body(std::span<const std::uint8_t> packet, std::uint8_t nType)
{
    CByteReader r(packet);
    if (!r.Bytes(TPKT_HDR_LEN))
        return std::nullopt;
    auto type = r.U8();
    if (!type || *type != nType)
        return std::nullopt;
    return r;
}
} // namespace

void BuildBlankPacket(std::span<std::uint8_t> packet)
{
    CWriteCursor w(packet);
    PutTpktHeader(w, packet.size());
    w.PutZeros(w.GetRoom());
}

void BuildStart(std::array<std::uint8_t, MSG_START_LEN>& buf, std::string_view strName)
{
    CWriteCursor w = StartPacket(buf, MSG_START);
    // The field always ends in zero, so at most 127 name bytes go out.
    const std::size_t nName = std::min(strName.size(), FILE_NAME_FIELD_LEN - 1);
    w.PutBytes({reinterpret_cast<const std::uint8_t*>(strName.data()), nName});
    w.PutZeros(FILE_NAME_FIELD_LEN - nName);
}

void BuildEnd(std::array<std::uint8_t, MSG_END_LEN>& buf, std::uint8_t nChannel)
{
    StartPacket(buf, MSG_END).PutU8(nChannel);
}

void BuildReboot(std::array<std::uint8_t, MSG_REBOOT_LEN>& buf)
{
    StartPacket(buf, MSG_REBOOT);
}

void BuildDataHeader(std::uint8_t* pMsg, std::uint8_t nChannel, std::size_t nPayload)
{
    CWriteCursor w({pMsg, MSG_DATA_HDR_LEN});
    PutTpktHeader(w, MSG_DATA_HDR_LEN + nPayload);
    w.PutU8(MSG_DATA);
    w.PutU8(nChannel);
}

void BuildGrant(std::array<std::uint8_t, MSG_GRANT_LEN>& buf, std::uint32_t nValue)
{
    StartPacket(buf, MSG_GRANT).PutU32Le(nValue);
}

void BuildResult(std::array<std::uint8_t, MSG_RESULT_LEN>& buf, std::uint8_t nChannel, std::uint8_t nStatus)
{
    CWriteCursor w = StartPacket(buf, MSG_RESULT);
    w.PutU8(nChannel);
    w.PutU8(nStatus);
}

std::optional<std::uint8_t> PacketType(std::span<const std::uint8_t> packet)
{
    CByteReader r(packet);
    if (!r.Bytes(TPKT_HDR_LEN))
        return std::nullopt;
    return r.U8();
}

std::optional<std::uint32_t> ReadGrant(std::span<const std::uint8_t> packet)
{
    auto r = Body(packet, MSG_GRANT);
    return r ? r->U32Le() : std::nullopt;
}

std::optional<SResult> ReadResult(std::span<const std::uint8_t> packet)
{
    auto r = Body(packet, MSG_RESULT);
    if (!r)
        return std::nullopt;
    auto ch = r->U8();
    auto st = r->U8();
    if (!ch || !st)
        return std::nullopt;
    return SResult{*ch, *st};
}

std::optional<std::string_view> ReadStartName(std::span<const std::uint8_t> packet)
{
    auto r = Body(packet, MSG_START);
    if (!r)
        return std::nullopt;
    auto field = r->Bytes(FILE_NAME_FIELD_LEN);
    if (!field)
        return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(field->data());
    return std::string_view(p, strnlen(p, FILE_NAME_FIELD_LEN));
}

std::optional<SData> ReadData(std::span<const std::uint8_t> packet)
{
    auto r = Body(packet, MSG_DATA);
    if (!r)
        return std::nullopt;
    auto ch = r->U8();
    if (!ch)
        return std::nullopt;
    return SData{*ch, r->Rest()};
}

std::optional<std::uint8_t> ReadEndChannel(std::span<const std::uint8_t> packet)
{
    auto r = Body(packet, MSG_END);
    return r ? r->U8() : std::nullopt;
}

std::string MessageTypeName(std::uint8_t nType)
{
    static constexpr const char* s_names[] = {"MSG_START",  "MSG_GRANT", "MSG_END",
                                              "MSG_RESULT", "MSG_DATA",  "MSG_REBOOT"};
    if (nType >= 1 && nType <= std::size(s_names))
        return s_names[nType - 1];
    return "type " + std::to_string(nType);
}
