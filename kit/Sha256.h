#pragma once
// SHA-256 by the system's own tuned code: libcrypto on Linux, CNG on Windows,
// both of which use the processor's SHA instructions where it has them. A
// portable hash at about 150 MB/s would hold back a gigabit transfer hashed
// as it goes, and cost a run more to digest its image than to send it to one
// MCU.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class CSha256
{
public:
    using CDigest = std::array<std::uint8_t, 32>;

    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Add(const void* pData, std::size_t nLen);
    // The digest of everything added; none when the system could not compute
    // it (a digest that silently covered less would be worse). Ends the hash:
    // nothing is added after it.
    std::optional<CDigest> Finish();
    // Finish() in lower-case hexadecimal, as sha256sum prints it; "" for none.
    std::string HexDigest();

    static std::string Hex(const CDigest& digest);

private:
    void* m_hHash; // the system's hash state; null when it would not start one
    bool m_bFailed = false;
};
