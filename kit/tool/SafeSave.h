#pragma once
// Saving received packet files into one folder. Names come from the network, so
// every name is resolved within the folder the program holds open and never
// through a link: nothing can be written outside the folder, and a file appears
// under its name only once it is complete, never over one that exists.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// True for one entry of a folder: not empty, not "." or "..", no '/' or NUL;
// on Windows also none of the names it reserves or changes (devices, a dot or
// a space at the end, ':', control characters and \ * ? " < > |).
bool IsSingleEntryName(std::string_view strName);

// Whether the name holds a '\\' as the system reads its bytes: on Windows in
// its ANSI code page, where the second byte of a double-byte character may be
// 0x5C without being one.
bool HoldsBackslash(std::string_view strName);

class CSaveDir
{
public:
    CSaveDir() = default;
    ~CSaveDir();
    CSaveDir(const CSaveDir&) = delete;
    CSaveDir& operator=(const CSaveDir&) = delete;

    // False with GetLastError() when strPath is not a folder that can be opened.
    bool Open(const std::string& strPath);
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& GetPath() const { return m_strPath; }
    int GetLastError() const { return m_nLastError; }
    // Removes the temporary files that programs saving here left behind when
    // they were killed or lost their power: those that no running process
    // holds open, whoever made them, since many may share the folder. The
    // number removed.
    int RemoveLeftovers();

private:
    friend class CSaveFile;
    int m_fd = -1;
    std::string m_strPath;
    std::u16string m_strSystemPath; // where the system names entries by path
    int m_nLastError = 0;
};

// One file being received: a hidden temporary file in the folder until Publish
// gives it its name; removed if it never gets that far.
class CSaveFile
{
public:
    explicit CSaveFile(const CSaveDir& dir) : m_dir(dir) {}
    ~CSaveFile();
    CSaveFile(const CSaveFile&) = delete;
    CSaveFile& operator=(const CSaveFile&) = delete;

    bool Create();
    bool Write(std::span<const std::uint8_t> bytes);
    // Renames the finished file to strName, which must be a single entry name
    // that does not exist yet (EEXIST otherwise: the existing file is kept). The
    // temporary file is gone afterwards, whether this succeeded or not.
    bool Publish(std::string_view strName);
    // Removes the temporary file, if any.
    void Discard();
    const std::string& GetTempName() const { return m_strTempName; }
    int GetLastError() const { return m_nLastError; }
    // The last Publish failed because the name was taken.
    bool WasNameTaken() const;

private:
    bool Fail(int nError);
    const CSaveDir& m_dir;
    int m_fd = -1;
    std::string m_strTempName;
    int m_nLastError = 0;
};
