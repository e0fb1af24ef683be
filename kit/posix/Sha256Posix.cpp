// libcrypto's SHA-256: it uses the CPU's SHA instructions where they exist,
// about ten times as fast as a portable implementation.
#include "kit/Sha256.h"

#include <cstdlib>

#include <openssl/evp.h>

struct CSha256::SState
{
    EVP_MD_CTX* pCtx = nullptr;
};

CSha256::CSha256() : m_pState(std::make_unique<SState>())
{
    m_pState->pCtx = EVP_MD_CTX_new();
    // Only an exhausted heap fails here; a digest that silently covered
    // nothing would be worse than stopping.
    if (!m_pState->pCtx || EVP_DigestInit_ex(m_pState->pCtx, EVP_sha256(), nullptr) != 1)
        std::abort();
}

CSha256::~CSha256()
{
    EVP_MD_CTX_free(m_pState->pCtx);
}

void CSha256::Add(const std::uint8_t* pData, std::size_t nLen)
{
    if (nLen != 0)
        EVP_DigestUpdate(m_pState->pCtx, pData, nLen);
}

CSha256::CDigest CSha256::Finish()
{
    CDigest digest{};
    unsigned nLen = 0;
    EVP_DigestFinal_ex(m_pState->pCtx, digest.data(), &nLen);
    return digest;
}
