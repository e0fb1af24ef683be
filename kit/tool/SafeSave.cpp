#include "kit/tool/SafeSave.h"

#include <atomic>
#include <vector>

#include "kit/tool/SafeSaveNative.h"

// The saving's rules, the same on every system; the system calls are behind
// kit/tool/SafeSaveNative.h.

using namespace kit_native;

bool IsSingleEntryName(std::string_view strName)
{
    return !strName.empty() && strName != "." && strName != ".." &&
           strName.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos &&
           SaveNameAllowed(strName);
}

bool HoldsBackslash(std::string_view strName)
{
    return SaveHoldsBackslash(strName);
}

CSaveDir::~CSaveDir()
{
    if (m_fd >= 0)
        SaveCloseDir(m_fd);
}

bool CSaveDir::Open(const std::string& strPath)
{
    int hDir = -1;
    SaveSystemPath strSystemPath;
    if (const int nError = SaveOpenDir(strPath, hDir, strSystemPath)) {
        m_nLastError = nError;
        return false;
    }
    if (m_fd >= 0)
        SaveCloseDir(m_fd);
    m_fd = hDir;
    m_strPath = strPath;
    m_strSystemPath = std::move(strSystemPath);
    return true;
}

namespace {
// Every temporary file is named TEMP_PREFIX, a process id, '-', a serial, TEMP_SUFFIX.
constexpr std::string_view TEMP_PREFIX = ".rescue-peer-";
constexpr std::string_view TEMP_SUFFIX = ".part";
} // namespace

int CSaveDir::RemoveLeftovers()
{
    if (m_fd < 0)
        return 0;
    std::vector<std::string> names;
    if (SaveListEntries(m_fd, m_strSystemPath, names) != 0)
        return 0;
    int nRemoved = 0;
    for (const auto& strName : names)
        if (strName.size() > TEMP_PREFIX.size() + TEMP_SUFFIX.size() && strName.starts_with(TEMP_PREFIX) &&
            strName.ends_with(TEMP_SUFFIX) && SaveRemoveUnheld(m_fd, m_strSystemPath, strName))
            ++nRemoved;
    return nRemoved;
}

CSaveFile::~CSaveFile()
{
    Discard();
}

bool CSaveFile::WasNameTaken() const
{
    return SaveIsNameTaken(m_nLastError);
}

bool CSaveFile::Fail(int nError)
{
    m_nLastError = nError;
    return false;
}

bool CSaveFile::Create()
{
    static std::atomic<unsigned> s_nSerial{0};
    Discard();
    for (int nTry = 0; nTry < 100; ++nTry) {
        std::string strName = std::string(TEMP_PREFIX) + std::to_string(SaveProcessId()) + "-" +
                              std::to_string(s_nSerial.fetch_add(1)) + std::string(TEMP_SUFFIX);
        int hFile = -1;
        const int nError = SaveCreate(m_dir.m_fd, m_dir.m_strSystemPath, strName, hFile);
        if (nError == 0) {
            m_fd = hFile;
            m_strTempName = std::move(strName);
            return true;
        }
        if (!SaveIsNameTaken(nError))
            return Fail(nError);
    }
    return Fail(SAVE_CODES.nNameTaken);
}

bool CSaveFile::Write(std::span<const std::uint8_t> bytes)
{
    if (m_fd < 0)
        return Fail(SAVE_CODES.nNotOpen);
    while (!bytes.empty()) {
        std::size_t nWritten = 0;
        if (const int nError = SaveWrite(m_fd, bytes.data(), bytes.size(), nWritten))
            return Fail(nError);
        bytes = bytes.subspan(nWritten);
    }
    return true;
}

bool CSaveFile::Publish(std::string_view strName)
{
    if (m_fd < 0)
        return Fail(SAVE_CODES.nNotOpen);
    int nError = SAVE_CODES.nInvalidName;
    if (IsSingleEntryName(strName)) {
        nError = SavePublish(m_dir.m_fd, m_dir.m_strSystemPath, m_fd, m_strTempName, std::string(strName));
        m_fd = -1;
        if (nError == 0) {
            m_strTempName.clear();
            return true;
        }
    }
    Discard();
    return Fail(nError);
}

void CSaveFile::Discard()
{
    if (m_fd >= 0) {
        SaveClose(m_fd);
        m_fd = -1;
    }
    if (!m_strTempName.empty()) {
        SaveRemove(m_dir.m_fd, m_dir.m_strSystemPath, m_strTempName);
        m_strTempName.clear();
    }
}
