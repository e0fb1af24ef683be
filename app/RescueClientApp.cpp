#include "app/RescueClientApp.h"

#include <cstdint>
#include <limits>

#include <QApplication>
#include <QSettings>

#include "Version.h"
#include "app/DialogTemplate.h"
#include "app/QtMessageBoxes.h"
#include "app/RescueClientDlg.h"
#include "app/RescueHistory.h"
#include "kit/AsyncSocket.h"
#include "kit/File.h"
#include "kit/MessageBox.h"
#include "kit/UnicodeText.h"
#include "resources/Resource.h"

namespace {
CRescueClientApp* g_pApp = nullptr;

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

SCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    SCommandLine command;
    // --help and --version win wherever they stand, as with most programs.
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
        const std::string strArg = argv[i];
        if (strArg == "--help" || strArg == "-h") {
            command.eAction = SCommandLine::EAction::Help;
            return command;
        }
        if (strArg == "--version") {
            command.eAction = SCommandLine::EAction::Version;
            return command;
        }
    }
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (!bOptionsEnded && strArg == "--") {
            bOptionsEnded = true;
            continue;
        }
        if (!bOptionsEnded && strArg.size() > 1 && strArg[0] == '-') {
            command.eAction = SCommandLine::EAction::BadUsage;
            command.strError = "unknown option '" + strArg + "'";
            return command;
        }
        if (!command.strFile.empty()) {
            command.eAction = SCommandLine::EAction::BadUsage;
            command.strError =
                "only one FILE can be given (got '" + command.strFile + "' and '" + strArg + "')";
            return command;
        }
        command.strFile = KitFullPath(strArg);
    }
    return command;
}

const char* CommandLineHelpText()
{
    return R"(Usage: rescue-client [FILE]
Rescue a Zentro MCU waiting in rescue mode: type its IPv4 address, pick the
packet file and press Send. The dialog remembers the last address and file.

  FILE         start with this packet file in the file name box
  -h, --help   show this help and exit
  --version    show the version and exit

Exit status: 0, or 64 for a bad command line.
)";
}

const char* CommandLineVersionText()
{
    // The terminal tools' form: "NAME VERSION".
    static const std::string s_strText = std::string("rescue-client ") + RESCUE_VERSION + "\n";
    return s_strText.c_str();
}

CRescueClientApp* AfxGetApp()
{
    return g_pApp;
}

bool AfxSocketInit()
{
    CAsyncSocket probe;
    const bool bOk = probe.Create();
    probe.Close();
    return bOk;
}

CRescueClientApp::CRescueClientApp()
{
    g_pApp = this;
}

CRescueClientApp::~CRescueClientApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

IMessageBoxes* CRescueClientApp::GetMessageBoxes() const
{
    return m_pBoxes ? m_pBoxes : m_pQtBoxes.get();
}

bool CRescueClientApp::InitInstance()
{
    AfxSetAppName(APP_TITLE);
    // Qt's widgets need no start-up of their own; the program's identity does.
    QApplication::setWindowIcon(LoadIconResource(IDR_MAINFRAME));
    QGuiApplication::setDesktopFileName(QStringLiteral("rescue-client"));
    CQtMessageBoxes* pQtBoxes = nullptr;
    if (!m_pQtBoxes) {
        auto pBoxes = std::make_unique<CQtMessageBoxes>();
        pQtBoxes = pBoxes.get();
        m_pQtBoxes = std::move(pBoxes);
    }
    AfxSetMessageBoxes(GetMessageBoxes());

    if (!AfxSocketInit()) {
        AfxMessageBox(LoadStringResource(IDP_SOCKETS_INIT_FAILED), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    SetRegistryKey("Local AppWizard-Generated Applications");

    CRescueClientDlg dlg(nullptr, GetMessageBoxes());
    if (pQtBoxes)
        pQtBoxes->SetMainWindow(&dlg);
    dlg.SetInitialFileName(m_strCommandLineFile);
    m_pMainWnd = &dlg;
    dlg.exec();
    m_pMainWnd = nullptr;
    return false;
}

QString CRescueClientApp::GetHistoryPath() const
{
    return m_strHistoryPath.isEmpty() ? CRescueHistory::DefaultPath() : m_strHistoryPath;
}

void CRescueClientApp::SetRegistryKey(const std::string& strRegistryKey)
{
    m_strRegistryKey = strRegistryKey;
}

void CRescueClientApp::SetSettingsRoot(const std::string& strRoot)
{
    m_strSettingsRoot = strRoot;
}

UINT CRescueClientApp::GetProfileInt(const std::string& strSection, const std::string& strEntry,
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

std::string CRescueClientApp::GetProfileString(const std::string& strSection, const std::string& strEntry,
                                               const std::string& strDefault) const
{
    const QVariant value = OpenSettings(m_strSettingsRoot, m_strRegistryKey, strSection)
                               ->value(QString::fromStdString(strEntry));
    // Only a plain string counts; anything else (a hand-edited list, say) is malformed.
    if (value.typeId() != QMetaType::QString)
        return strDefault;
    return KitUtf8FromQString(value.toString());
}

bool CRescueClientApp::WriteProfileInt(const std::string& strSection, const std::string& strEntry, int nValue)
{
    auto pSettings = OpenSettings(m_strSettingsRoot, m_strRegistryKey, strSection);
    pSettings->setValue(QString::fromStdString(strEntry), static_cast<quint32>(nValue));
    pSettings->sync();
    return pSettings->status() == QSettings::NoError;
}

bool CRescueClientApp::WriteProfileString(const std::string& strSection, const std::string& strEntry,
                                          const std::string& strValue)
{
    auto pSettings = OpenSettings(m_strSettingsRoot, m_strRegistryKey, strSection);
    // A REG_SZ on Windows, which the registry keeps in UTF-16 for every program.
    pSettings->setValue(QString::fromStdString(strEntry), KitQStringFromUtf8(strValue));
    pSettings->sync();
    return pSettings->status() == QSettings::NoError;
}
