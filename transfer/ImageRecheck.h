#pragma once
// Whether an open packet file still holds the image it held when it was
// opened, asked once all of it has gone and before the end message. Its stamp
// (size, modification and change times) answers at no cost while it has not
// moved. A stamp that moved with the size kept may be a chmod or a touch,
// which change no byte: then the bytes are hashed again, compared with the
// digest they should have, and the file's name must still lead to this file
// (a rename over it or its removal is a change, whatever the old bytes say).
// One hash per new stamp: every transfer of a run that asks while that stamp
// stands waits for the same hash.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "kit/File.h"

class CImageRecheck
{
public:
    // image: open, and left open for as long as this is asked; strPath: the
    // name it was opened by.
    CImageRecheck(const CFile& image, std::string strPath) : m_image(image), m_strPath(std::move(strPath)) {}
    CImageRecheck(const CImageRecheck&) = delete;
    CImageRecheck& operator=(const CImageRecheck&) = delete;

    // The digest of the image's bytes up to its size at open, in lower-case
    // hex; Verify waits for it when the stamp has moved.
    void SetDigest(std::string strHex);

    // 0 when the file is still the image it was at open; ERROR_FILE_CHANGED
    // when it is not, or when its stamp moved while it was hashed again; the
    // system's error when it could not be looked at or read. Any thread.
    int Verify();

    // How many times the bytes have been hashed again.
    std::uint64_t GetRehashCount() const;

    // The SHA-256 of the file's first nSize bytes into strHex: 0, the system's
    // read error, ERROR_FILE_CHANGED when it came up short, or HASH_FAILED when
    // the system would not hash.
    static int HashFile(const CFile& file, std::uint64_t nSize, std::string& strHex);
    static constexpr int HASH_FAILED = -1;

private:
    int Rehash(const SFileStamp& now, const std::string& strExpected) const;

    const CFile& m_image;
    const std::string m_strPath;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::string> m_strDigest;
    bool m_bHashing = false;
    // The last stamp hashed again, and what that found.
    std::optional<SFileStamp> m_checked;
    int m_nCheckedResult = 0;
    std::uint64_t m_nRehashes = 0;
};
