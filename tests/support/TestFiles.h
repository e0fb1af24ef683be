#pragma once
// Files for tests: a scratch folder, packet files of a pattern or of any size,
// and the digest the simulated MCU reports for what it received.

#include <cstdint>
#include <string>

// A scratch folder removed when the object goes.
class CTempDir
{
public:
    CTempDir();
    ~CTempDir();
    const std::string& Path() const { return m_strPath; }
    std::string File(const std::string& strName) const { return m_strPath + "/" + strName; }
    // Writes nSize bytes of a repeatable pattern; returns the full path.
    std::string MakeFile(const std::string& strName, std::size_t nSize) const;
    // The same pattern at any path (UTF-8), in this folder or not.
    static void MakeFileAt(const std::string& strPath, std::size_t nSize);
    // A file of nSize zero bytes, made at once however large: for transfers
    // whose content does not matter or that are never meant to end.
    std::string MakeSparseFile(const std::string& strName, std::uint64_t nSize) const;

private:
    std::string m_strPath;
};

// The file's SHA-256 in lower-case hex, as rescue-peer prints it. A file that
// cannot be read gives "unreadable", which matches neither a digest nor the
// empty field of a line that lacks one.
std::string Sha256Hex(const std::string& strPath);
