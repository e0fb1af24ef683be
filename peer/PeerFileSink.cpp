#include "peer/PeerFileSink.h"

#include "kit/ErrorText.h"

bool CPeerDirSink::Begin(std::string_view strName, std::string& strWhy)
{
    m_strName = strName;
    m_nWritten = 0;
    if (m_file.Create())
        return true;
    strWhy = "cannot create a temporary file in " + m_dir.GetPath() + ": " +
             GetSystemErrorText(m_file.GetLastError());
    return false;
}

bool CPeerDirSink::Append(std::span<const std::uint8_t> bytes, std::string& strWhy)
{
    if (bytes.size() > m_nMaxBytes - m_nWritten) {
        strWhy = "the file grew past the cap of " + std::to_string(m_nMaxBytes) +
                 " bytes (--save-max); the partial file was removed";
        return false;
    }
    m_nWritten += bytes.size();
    if (m_file.Write(bytes))
        return true;
    strWhy = "cannot write " + m_dir.GetPath() + "/" + m_file.GetTempName() + ": " +
             GetSystemErrorText(m_file.GetLastError());
    return false;
}

bool CPeerDirSink::Commit(std::string& strWhy)
{
    if (m_file.Publish(m_strName))
        return true;
    strWhy = m_file.WasNameTaken()
                 ? "a file named " + EscapeForLog(m_strName) + " already exists in " + m_dir.GetPath() +
                       "; it is kept as it was"
                 : "cannot store it in " + m_dir.GetPath() + ": " + GetSystemErrorText(m_file.GetLastError());
    return false;
}
