/*
 * Computes SHA-256 through an OpenSSL EVP context handed out as an opaque handle: begun, fed,
 * ended, then freed by the caller, as ending does not free it.
 */
#include "kit/Sha256Native.h"

#include <openssl/evp.h>

// libcrypto's EVP interface, which picks the processor's SHA instructions.

namespace kit_native {
namespace {
EVP_MD_CTX* AsContext(Sha256Handle h)
{
    return static_cast<EVP_MD_CTX*>(h);
}
} // namespace

Sha256Handle Sha256Begin()
{
    EVP_MD_CTX* pContext = EVP_MD_CTX_new();
    // A context that fails to initialise is freed here, so callers get a ready handle or null.
    if (pContext && EVP_DigestInit_ex(pContext, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(pContext);
        return nullptr;
    }
    return pContext;
}

bool Sha256Add(Sha256Handle hHash, const void* pData, std::size_t nCount)
{
    return EVP_DigestUpdate(AsContext(hHash), pData, nCount) == 1;
}

bool Sha256End(Sha256Handle hHash, std::uint8_t (&digest)[SHA256_BYTES])
{
    unsigned nLength = 0;
    return EVP_DigestFinal_ex(AsContext(hHash), digest, &nLength) == 1 && nLength == SHA256_BYTES;
}

void Sha256Free(Sha256Handle hHash)
{
    EVP_MD_CTX_free(AsContext(hHash));
}
} // namespace kit_native
