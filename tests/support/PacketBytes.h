#pragma once
// Packets as byte vectors, for feeding either end and for writing captures.
// Well-formed ones come from the production builders; a malformed one is a
// well-formed one with one named field damaged, or raw bytes spelled out where
// the damage is the point.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Messages.h"

using Bytes = std::vector<std::uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

template <std::size_t N> Bytes ToBytes(const std::array<std::uint8_t, N>& buf)
{
    return Bytes(buf.begin(), buf.end());
}

inline Bytes StartMsg(std::string_view strName)
{
    std::array<std::uint8_t, MSG_START_LEN> buf;
    BuildStart(buf, strName);
    return ToBytes(buf);
}

// A start request whose name field is 128 name bytes with no terminating zero,
// which no well-behaved client sends.
inline Bytes UnterminatedStartMsg(char c)
{
    Bytes bytes = StartMsg(std::string(FILE_NAME_FIELD_LEN, c));
    bytes.back() = static_cast<std::uint8_t>(c);
    return bytes;
}

inline Bytes GrantMsg(std::uint32_t nValue)
{
    std::array<std::uint8_t, MSG_GRANT_LEN> buf;
    BuildGrant(buf, nValue);
    return ToBytes(buf);
}

inline Bytes DataMsg(std::uint8_t nChannel, const Bytes& payload)
{
    Bytes bytes(MSG_DATA_HDR_LEN);
    BuildDataHeader(bytes.data(), nChannel, payload.size());
    return bytes + payload;
}

inline Bytes EndMsg(std::uint8_t nChannel)
{
    std::array<std::uint8_t, MSG_END_LEN> buf;
    BuildEnd(buf, nChannel);
    return ToBytes(buf);
}

inline Bytes ResultMsg(std::uint8_t nChannel, std::uint8_t nStatus)
{
    std::array<std::uint8_t, MSG_RESULT_LEN> buf;
    BuildResult(buf, nChannel, nStatus);
    return ToBytes(buf);
}

inline Bytes RebootMsg()
{
    std::array<std::uint8_t, MSG_REBOOT_LEN> buf;
    BuildReboot(buf);
    return ToBytes(buf);
}

// Bytes that repeat only after a long while, so a lost or doubled slice shows.
inline Bytes Pattern(std::size_t nSize)
{
    Bytes bytes(nSize);
    for (std::size_t i = 0; i < nSize; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// The whole file as a client sends it: 1024-byte slices, then MSG_END.
inline Bytes Transfer(const Bytes& file, std::uint8_t nChannel = 5)
{
    Bytes bytes;
    for (std::size_t nOff = 0; nOff < file.size(); nOff += MSG_DATA_MAX_PAYLOAD) {
        const auto nEnd = std::min(file.size(), nOff + MSG_DATA_MAX_PAYLOAD);
        bytes = bytes + DataMsg(nChannel, Bytes(file.begin() + nOff, file.begin() + nEnd));
    }
    return bytes + EndMsg(nChannel);
}

inline std::string ToHex(const Bytes& bytes)
{
    static constexpr char s_digits[] = "0123456789abcdef";
    std::string s;
    for (auto b : bytes) {
        s += s_digits[b >> 4];
        s += s_digits[b & 15];
    }
    return s;
}

inline Bytes FromHex(std::string_view strHex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < strHex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(strHex.substr(i, 2)), nullptr, 16)));
    return bytes;
}
