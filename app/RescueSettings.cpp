#include "app/RescueSettings.h"

#include "app/ProfileStore.h"

namespace {
constexpr char SECTION_OPTIONS[] = "options";
constexpr char ENTRY_IP[] = "ip";
constexpr char ENTRY_FILENAME[] = "filename";
constexpr char ENTRY_HISTORY[] = "history";
} // namespace

CRescueSettings::CRescueSettings(CProfileStore& store, const QString& strHistoryPath)
    : m_store(store), m_strHistoryPath(strHistoryPath)
{
}

std::uint32_t CRescueSettings::GetAddress() const
{
    return m_store.GetProfileInt(SECTION_OPTIONS, ENTRY_IP, 0);
}

std::string CRescueSettings::GetFileName() const
{
    return m_store.GetProfileString(SECTION_OPTIONS, ENTRY_FILENAME);
}

void CRescueSettings::SaveTarget(std::uint32_t dwAddress, const std::string& strFileName)
{
    // The address first, then the file, as the reference program writes them;
    // a store that cannot be written changes nothing of the Send.
    m_store.WriteProfileInt(SECTION_OPTIONS, ENTRY_IP, static_cast<int>(dwAddress));
    m_store.WriteProfileString(SECTION_OPTIONS, ENTRY_FILENAME, strFileName);
}

bool CRescueSettings::IsHistoryRecording() const
{
    return m_store.GetProfileInt(SECTION_OPTIONS, ENTRY_HISTORY, 1) != 0;
}

void CRescueSettings::SetHistoryRecording(bool bRecording)
{
    m_store.WriteProfileInt(SECTION_OPTIONS, ENTRY_HISTORY, bRecording ? 1 : 0);
}
