#pragma once
// The settings store of the class kit's application object, on its own: the
// kit's four profile operations over QSettings, under the organization named
// by SetRegistryKey and the application's name, one group per section. On
// Linux ~/.config/Local AppWizard-Generated Applications/Rescue Client for
// ZentroMax.conf, on Windows the key HKCU\Software\Local AppWizard-Generated
// Applications\Rescue Client for ZentroMax, numbers as REG_DWORD and texts as
// REG_SZ, as the reference program keeps them. Unreadable or malformed values
// read as the defaults; failed writes are not reported.

#include <string>

#include "kit/KitTypes.h"
#include "kit/WinMacroGuard.h"

// The settings store's operations, not the system's calls on win.ini.
#undef GetProfileInt
#undef GetProfileString
#undef WriteProfileString

class CProfileStore
{
public:
    void SetRegistryKey(const std::string& strRegistryKey) { m_strRegistryKey = strRegistryKey; }
    // Where the registry key's tree starts instead of the user's own: on Windows
    // a registry path such as "HKEY_CURRENT_USER\\Software\\Tests", elsewhere a
    // folder. Empty (the default) is the user's own store.
    void SetSettingsRoot(const std::string& strRoot) { m_strSettingsRoot = strRoot; }
    UINT GetProfileInt(const std::string& strSection, const std::string& strEntry, int nDefault) const;
    std::string GetProfileString(const std::string& strSection, const std::string& strEntry,
                                 const std::string& strDefault = {}) const;
    // Stores the 32-bit pattern of nValue as an unsigned number.
    bool WriteProfileInt(const std::string& strSection, const std::string& strEntry, int nValue);
    bool WriteProfileString(const std::string& strSection, const std::string& strEntry,
                            const std::string& strValue);

private:
    std::string m_strRegistryKey;
    std::string m_strSettingsRoot;
};
