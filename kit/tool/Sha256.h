#pragma once
// SHA-256 by the system's own fast code: libcrypto on Linux, CNG on Windows,
// both of which use the processor's SHA instructions where it has them. A run
// takes the digest of its whole image once; a portable hash at several
// seconds per GiB would cost more than sending that image to one MCU.

#include <cstddef>
#include <string>

class CSha256
{
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Add(const void* pData, std::size_t nCount);
    // The digest of everything added, in lower-case hex; "" when the system
    // could not compute it. Ends the hash: nothing is added after it.
    std::string HexDigest();

private:
    void* m_hHash; // the system's hash state; null when it would not start one
    bool m_bFailed = false;
};
