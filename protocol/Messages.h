#pragma once
// The six rescue messages: their type codes, sizes, builders and readers.
// Builders write into caller-owned buffers of the exact size; readers take the
// bytes of one whole packet and check every field is there before reading it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "protocol/Tpkt.h"

// Where an MCU in rescue mode listens.
constexpr std::uint16_t RESCUE_PORT = 7777;

enum : std::uint8_t
{
    MSG_START = 1,
    MSG_GRANT = 2,
    MSG_END = 3,
    MSG_RESULT = 4,
    MSG_DATA = 5,
    MSG_REBOOT = 6,
};

constexpr std::uint8_t NO_CHANNEL = 255;
constexpr std::uint32_t GRANT_NONE = 255;

constexpr std::size_t FILE_NAME_FIELD_LEN = 128;
constexpr std::size_t MSG_START_LEN = TPKT_HDR_LEN + 1 + FILE_NAME_FIELD_LEN; // 133
constexpr std::size_t MSG_GRANT_LEN = TPKT_HDR_LEN + 1 + 4;                   // 9
constexpr std::size_t MSG_END_LEN = TPKT_HDR_LEN + 1 + 1;                     // 6
constexpr std::size_t MSG_RESULT_LEN = TPKT_HDR_LEN + 1 + 2;                  // 7
constexpr std::size_t MSG_DATA_HDR_LEN = TPKT_HDR_LEN + 1 + 1;                // 6
constexpr std::size_t MSG_DATA_MAX_PAYLOAD = 1024;
constexpr std::size_t MSG_DATA_MAX_LEN = MSG_DATA_HDR_LEN + MSG_DATA_MAX_PAYLOAD; // 1030
constexpr std::size_t MSG_REBOOT_LEN = TPKT_HDR_LEN + 1;                          // 5

static_assert(MSG_START_LEN == 133 && MSG_GRANT_LEN == 9 && MSG_END_LEN == 6 && MSG_RESULT_LEN == 7 &&
              MSG_DATA_MAX_LEN == 1030 && MSG_REBOOT_LEN == 5);

enum : std::uint8_t
{
    RESULT_SUCCESS = 0,
    RESULT_INVALID_CHANNEL = 1,
    RESULT_INVALID_FILE = 2,
};

// Bounds-checked little cursor over one packet's bytes.
class CByteReader
{
public:
    explicit CByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    bool Has(std::size_t nCount) const { return m_nPos + nCount <= m_bytes.size(); }
    std::optional<std::uint8_t> U8();
    std::optional<std::uint32_t> U32Le();
    std::optional<std::span<const std::uint8_t>> Bytes(std::size_t nCount);
    std::span<const std::uint8_t> Rest() const { return m_bytes.subspan(m_nPos); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_nPos = 0;
};

// The write side of CByteReader: places fields one after another into a
// caller-owned buffer. A field that would pass the end is refused whole and
// leaves the cursor failed, so a builder either writes every field or reports
// that its buffer was too small; it never writes past it.
class CWriteCursor
{
public:
    explicit CWriteCursor(std::span<std::uint8_t> bytes) : m_bytes(bytes) {}
    bool PutU8(std::uint8_t nValue);
    bool PutU16Be(std::uint16_t nValue);
    bool PutU32Le(std::uint32_t nValue);
    bool PutBytes(std::span<const std::uint8_t> bytes);
    bool PutZeros(std::size_t nCount);
    std::size_t GetPos() const { return m_nPos; }
    std::size_t GetRoom() const { return m_bytes.size() - m_nPos; }
    // No field has been refused so far.
    bool IsOk() const { return m_bOk; }

private:
    bool Take(std::size_t nCount);

    std::span<std::uint8_t> m_bytes;
    std::size_t m_nPos = 0;
    bool m_bOk = true;
};

// The header fields of a packet, by name, for code that must alter one field
// of a packet that was built properly.
enum class EPacketField
{
    TpktVersion,  // one byte
    TpktReserved, // one byte
    TpktLength,   // two bytes, big-endian
    Type,         // one byte
};
// Overwrites one field in place; false when the packet is too short to hold it.
bool OverwriteField(std::span<std::uint8_t> packet, EPacketField eField, unsigned nValue);

// The bare name the client announces for a path: after the last backslash, or
// failing that the last forward slash, or the whole path. The path is walked
// character by character: where pfnIsLeadByte says a byte starts a two-byte
// character (a double-byte code page), the byte after it is never a separator,
// though it may equal one. Without it every byte is a character of its own,
// which is exact for UTF-8, whose continuation bytes never equal a separator.
std::string_view FileNameFromPath(std::string_view strPath, bool (*pfnIsLeadByte)(unsigned char) = nullptr);

// A packet of nLen bytes: a TPKT header announcing nLen, then zeros. Four bytes
// make the empty packet; the rest of a message is the caller's.
void BuildBlankPacket(std::span<std::uint8_t> packet);

// --- client to peer ---
void BuildStart(std::array<std::uint8_t, MSG_START_LEN>& buf, std::string_view strName);
void BuildEnd(std::array<std::uint8_t, MSG_END_LEN>& buf, std::uint8_t nChannel);
void BuildReboot(std::array<std::uint8_t, MSG_REBOOT_LEN>& buf);
// Writes the six bytes before a payload of nPayload bytes at pMsg.
void BuildDataHeader(std::uint8_t* pMsg, std::uint8_t nChannel, std::size_t nPayload);

// --- peer to client ---
void BuildGrant(std::array<std::uint8_t, MSG_GRANT_LEN>& buf, std::uint32_t nValue);
void BuildResult(std::array<std::uint8_t, MSG_RESULT_LEN>& buf, std::uint8_t nChannel, std::uint8_t nStatus);

// --- reading one whole packet (header included) ---
// The type byte, or nothing for an empty packet (length 4).
std::optional<std::uint8_t> PacketType(std::span<const std::uint8_t> packet);
// The 32-bit grant value; nothing when the packet is shorter than a grant.
std::optional<std::uint32_t> ReadGrant(std::span<const std::uint8_t> packet);
struct SResult
{
    std::uint8_t nChannel;
    std::uint8_t nStatus;
};
std::optional<SResult> ReadResult(std::span<const std::uint8_t> packet);
// The announced name: the field's bytes up to its first zero.
std::optional<std::string_view> ReadStartName(std::span<const std::uint8_t> packet);
struct SData
{
    std::uint8_t nChannel;
    std::span<const std::uint8_t> payload;
};
std::optional<SData> ReadData(std::span<const std::uint8_t> packet);
std::optional<std::uint8_t> ReadEndChannel(std::span<const std::uint8_t> packet);

// "MSG_GRANT" and friends, or "type 9" for an unknown code.
std::string MessageTypeName(std::uint8_t nType);
