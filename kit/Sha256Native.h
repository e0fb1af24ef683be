#pragma once
// What CSha256 asks of the system; kit/Sha256.cpp holds the rest.

#include <cstddef>
#include <cstdint>

namespace kit_native {
using Sha256Handle = void*;
constexpr std::size_t SHA256_BYTES = 32;

// Null when the system cannot start one.
Sha256Handle Sha256Begin();
bool Sha256Add(Sha256Handle hHash, const void* pData, std::size_t nCount);
bool Sha256End(Sha256Handle hHash, std::uint8_t (&digest)[SHA256_BYTES]);
void Sha256Free(Sha256Handle hHash);
} // namespace kit_native
