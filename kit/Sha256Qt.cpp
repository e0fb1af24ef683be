// Qt's portable SHA-256, where no tuned one is linked: correct, but at about
// 150 MB/s it can hold back a transfer faster than a gigabit link.
#include <algorithm>

#include <QCryptographicHash>

#include "kit/Sha256.h"

struct CSha256::SState
{
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

CSha256::CSha256() : m_pState(std::make_unique<SState>()) {}

CSha256::~CSha256() = default;

void CSha256::Add(const std::uint8_t* pData, std::size_t nLen)
{
    m_pState->hash.addData(
        QByteArrayView(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(nLen)));
}

CSha256::CDigest CSha256::Finish()
{
    CDigest digest{};
    const QByteArray result = m_pState->hash.result();
    std::copy(result.begin(), result.end(), reinterpret_cast<char*>(digest.data()));
    return digest;
}
