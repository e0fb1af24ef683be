#pragma once
// Client-side packets for driving the simulated MCU, as byte vectors.

#include <algorithm>
#include <array>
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

inline Bytes StartMsg(std::string_view strName)
{
    std::array<std::uint8_t, MSG_START_LEN> buf;
    BuildStart(buf, strName);
    return {buf.begin(), buf.end()};
}

// A start request whose name field is 128 name bytes with no terminating zero,
// which no well-behaved client sends.
inline Bytes UnterminatedStartMsg(char c)
{
    Bytes bytes = StartMsg(std::string(FILE_NAME_FIELD_LEN, c));
    bytes.back() = static_cast<std::uint8_t>(c);
    return bytes;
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
    return {buf.begin(), buf.end()};
}

inline Bytes RebootMsg()
{
    std::array<std::uint8_t, MSG_REBOOT_LEN> buf;
    BuildReboot(buf);
    return {buf.begin(), buf.end()};
}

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
