#include "transfer/ImageRecheck.h"

#include <algorithm>
#include <memory>

#include "kit/KitTypes.h"
#include "kit/Sha256.h"

namespace {
// Large enough that the reads' count does not matter beside the hashing.
constexpr std::size_t HASH_BLOCK = 1u << 20;
} // namespace

int CImageRecheck::HashFile(const CFile& file, std::uint64_t nSize, std::string& strHex)
{
    strHex.clear();
    CSha256 hash;
    const auto pBlock = std::make_unique_for_overwrite<char[]>(HASH_BLOCK);
    for (std::uint64_t nPos = 0; nPos < nSize;) {
        const auto nAsk = static_cast<std::size_t>(std::min<std::uint64_t>(HASH_BLOCK, nSize - nPos));
        std::size_t nRead = 0;
        if (const int nError = file.ReadAt(nPos, pBlock.get(), nAsk, nRead))
            return nError;
        if (nRead == 0)
            return ERROR_FILE_CHANGED;
        hash.Add(pBlock.get(), nRead);
        nPos += nRead;
    }
    strHex = hash.HexDigest();
    return strHex.empty() ? HASH_FAILED : 0;
}

void CImageRecheck::SetDigest(std::string strHex)
{
    {
        const std::lock_guard lock(m_mutex);
        m_strDigest = std::move(strHex);
    }
    m_changed.notify_all();
}

std::uint64_t CImageRecheck::GetRehashCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_nRehashes;
}

int CImageRecheck::Verify()
{
    SFileStamp now;
    if (const int nError = m_image.GetStamp(now))
        return nError;
    if (now == m_image.GetStampAtOpen())
        return 0;
    // Bytes added or cut off: whatever the first ones hold, the file is no
    // longer the image that was opened.
    if (now.nSize != m_image.GetStampAtOpen().nSize)
        return ERROR_FILE_CHANGED;

    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_strDigest && !m_bHashing; });
    // Looked at again once the hash in hand has ended: a newer stamp is
    // hashed anew, the same one answered by the hash that saw it.
    if (const int nError = m_image.GetStamp(now))
        return nError;
    if (m_checked && *m_checked == now)
        return m_nCheckedResult;
    m_bHashing = true;
    const std::string strExpected = *m_strDigest;
    lock.unlock();
    const int nResult = Rehash(now, strExpected);
    lock.lock();
    m_bHashing = false;
    ++m_nRehashes;
    m_checked = now;
    m_nCheckedResult = nResult;
    m_changed.notify_all();
    return nResult;
}

int CImageRecheck::Rehash(const SFileStamp& now, const std::string& strExpected) const
{
    if (now.nSize != m_image.GetStampAtOpen().nSize)
        return ERROR_FILE_CHANGED;
    std::string strNow;
    if (const int nError = HashFile(m_image, now.nSize, strNow))
        return nError;
    // A stamp that moved while the bytes were read may have moved in the
    // middle of them: what was hashed is then no one image.
    SFileStamp after;
    if (const int nError = m_image.GetStamp(after))
        return nError;
    if (after != now || strNow != strExpected)
        return ERROR_FILE_CHANGED;
    // A name renamed over or removed leads elsewhere or nowhere: whoever opens
    // it next gets another image than the one this transfer sent.
    SFileStamp atName;
    if (CFile::StampAt(m_strPath, atName) != 0 || atName != now)
        return ERROR_FILE_CHANGED;
    return 0;
}
