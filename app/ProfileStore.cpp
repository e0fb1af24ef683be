#include "app/ProfileStore.h"

#include <cstdint>
#include <limits>
#include <memory>

#include <QSettings>

#include "kit/MessageBox.h"
#include "kit/UnicodeText.h"

namespace {
std::unique_ptr<QSettings> OpenSettings(const std::string& strRoot, const std::string& strRegistryKey,
                                        const std::string& strSection)
{
    const QString strApp = QString::fromStdString(AfxGetAppName());
    // Before a registry key is set, the store is named after the application.
    const QString strOrg = strRegistryKey.empty() ? strApp : QString::fromStdString(strRegistryKey);
    std::unique_ptr<QSettings> pSettings;
#ifdef Q_OS_WIN
    // The registry, where the reference program keeps the same two values:
    // HKEY_CURRENT_USER\Software\<key>\<application>\<section>.
    const QString strBase =
        strRoot.empty() ? QStringLiteral("HKEY_CURRENT_USER\\Software") : QString::fromStdString(strRoot);
    pSettings = std::make_unique<QSettings>(strBase + '\\' + strOrg + '\\' + strApp, QSettings::NativeFormat);
#else
    if (strRoot.empty())
        pSettings =
            std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, strOrg, strApp);
    else
        pSettings = std::make_unique<QSettings>(QString::fromStdString(strRoot) + '/' + strOrg + '/' +
                                                    strApp + QStringLiteral(".conf"),
                                                QSettings::IniFormat);
#endif
    pSettings->beginGroup(QString::fromStdString(strSection));
    return pSettings;
}
} // namespace

UINT CProfileStore::GetProfileInt(const std::string& strSection, const std::string& strEntry,
                                  int nDefault) const
{
    const QVariant value = OpenSettings(m_strSettingsRoot, m_strRegistryKey, strSection)
                               ->value(QString::fromStdString(strEntry));
    // A REG_DWORD comes back signed; its bits are the number.
    if (value.typeId() == QMetaType::Int)
        return static_cast<UINT>(value.toInt());
    // Anything else must be a number that fits in 32 bits. A larger one (an
    // edited file, a REG_QWORD) is as malformed as a word: cut down modulo 2^32
    // it would become another address.
    bool bOk = false;
    const qulonglong nValue = value.toULongLong(&bOk);
    if (!bOk || nValue > std::numeric_limits<std::uint32_t>::max())
        return static_cast<UINT>(nDefault);
    return static_cast<UINT>(nValue);
}

std::string CProfileStore::GetProfileString(const std::string& strSection, const std::string& strEntry,
                                            const std::string& strDefault) const
{
    const QVariant value = OpenSettings(m_strSettingsRoot, m_strRegistryKey, strSection)
                               ->value(QString::fromStdString(strEntry));
    // Only a plain string counts; anything else (a hand-edited list, say) is malformed.
    if (value.typeId() != QMetaType::QString)
        return strDefault;
    return KitUtf8FromQString(value.toString());
}

bool CProfileStore::WriteProfileInt(const std::string& strSection, const std::string& strEntry, int nValue)
{
    auto pSettings = OpenSettings(m_strSettingsRoot, m_strRegistryKey, strSection);
    pSettings->setValue(QString::fromStdString(strEntry), static_cast<quint32>(nValue));
    pSettings->sync();
    return pSettings->status() == QSettings::NoError;
}

bool CProfileStore::WriteProfileString(const std::string& strSection, const std::string& strEntry,
                                       const std::string& strValue)
{
    auto pSettings = OpenSettings(m_strSettingsRoot, m_strRegistryKey, strSection);
    // A REG_SZ on Windows, which the registry keeps in UTF-16 for every program.
    pSettings->setValue(QString::fromStdString(strEntry), KitQStringFromUtf8(strValue));
    pSettings->sync();
    return pSettings->status() == QSettings::NoError;
}
