#pragma once
// SHA-256 over bytes handed in piece by piece, fast enough to run beside a
// transfer without slowing it: the system's tuned implementation where there
// is one (the CPU's SHA instructions), so that hashing a gigabit stream costs
// a fraction of a core rather than most of one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CSha256
{
public:
    using CDigest = std::array<std::uint8_t, 32>;

    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Add(const std::uint8_t* pData, std::size_t nLen);
    // The digest of everything added; the hash is spent afterwards.
    CDigest Finish();

    // Lower-case hexadecimal, as sha256sum prints it.
    static std::string Hex(const CDigest& digest);

    struct SState;

private:
    std::unique_ptr<SState> m_pState;
};
