#pragma once
// Keeps what a peer session receives as files in one folder (rescue-peer --save).

#include <cstdint>
#include <string>

#include "kit/tool/SafeSave.h"
#include "peer/PeerSession.h"

class CPeerDirSink : public IPeerFileSink
{
public:
    // The default cap of one session's file: more than any packet file, far
    // less than a disk.
    static constexpr std::uint64_t DEFAULT_MAX_BYTES = std::uint64_t{4} << 30;

    // A file that grows past nMaxBytes is dropped, so that a client on the
    // network cannot fill the disk.
    explicit CPeerDirSink(const CSaveDir& dir, std::uint64_t nMaxBytes = DEFAULT_MAX_BYTES)
        : m_dir(dir), m_file(dir), m_nMaxBytes(nMaxBytes)
    {
    }

    bool Begin(std::string_view strName, std::string& strWhy) override;
    bool Append(std::span<const std::uint8_t> bytes, std::string& strWhy) override;
    bool Commit(std::string& strWhy) override;
    void Abandon() override { m_file.Discard(); }

private:
    const CSaveDir& m_dir;
    CSaveFile m_file;
    std::string m_strName;
    std::uint64_t m_nMaxBytes;
    std::uint64_t m_nWritten = 0;
};
