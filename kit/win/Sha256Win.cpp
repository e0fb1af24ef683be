#include "kit/Sha256Native.h"

#include "kit/win/WinApi.h"

#include <bcrypt.h>

// CNG's hash objects; the provider is opened once for the process.

namespace kit_native {
namespace {
BCRYPT_ALG_HANDLE Provider()
{
    static const BCRYPT_ALG_HANDLE s_hProvider = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        return BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))
                   ? h
                   : nullptr;
    }();
    return s_hProvider;
}
} // namespace

Sha256Handle Sha256Begin()
{
    BCRYPT_HASH_HANDLE h = nullptr;
    if (!Provider() || !BCRYPT_SUCCESS(::BCryptCreateHash(Provider(), &h, nullptr, 0, nullptr, 0, 0)))
        return nullptr;
    return h;
}

bool Sha256Add(Sha256Handle hHash, const void* pData, std::size_t nCount)
{
    // CNG takes at most 4 GiB at once.
    const auto* p = static_cast<const std::uint8_t*>(pData);
    while (nCount > 0) {
        const ULONG nTake = nCount > 0x40000000u ? 0x40000000u : static_cast<ULONG>(nCount);
        if (!BCRYPT_SUCCESS(
                ::BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(hHash), const_cast<PUCHAR>(p), nTake, 0)))
            return false;
        p += nTake;
        nCount -= nTake;
    }
    return true;
}

bool Sha256End(Sha256Handle hHash, std::uint8_t (&digest)[SHA256_BYTES])
{
    return BCRYPT_SUCCESS(::BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(hHash), digest,
                                             static_cast<ULONG>(SHA256_BYTES), 0));
}

void Sha256Free(Sha256Handle hHash)
{
    ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hHash));
}
} // namespace kit_native
