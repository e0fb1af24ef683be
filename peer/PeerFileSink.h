#pragma once
// Keeps what a peer session receives as files in one folder (rescue-peer --save).

#include <string>

#include "kit/tool/SafeSave.h"
#include "peer/PeerSession.h"

class CPeerDirSink : public IPeerFileSink
{
public:
    explicit CPeerDirSink(const CSaveDir& dir) : m_dir(dir), m_file(dir) {}

    bool Begin(std::string_view strName, std::string& strWhy) override;
    bool Append(std::span<const std::uint8_t> bytes, std::string& strWhy) override;
    bool Commit(std::string& strWhy) override;
    void Abandon() override { m_file.Discard(); }

private:
    const CSaveDir& m_dir;
    CSaveFile m_file;
    std::string m_strName;
};
