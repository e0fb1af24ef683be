#pragma once
// The application object: names the program, checks that sockets can be made,
// opens the settings store and runs the main dialog modally.
//
// Settings live in QSettings under the organization named by SetRegistryKey and
// the application's name, one group per section: on Linux
// ~/.config/Local AppWizard-Generated Applications/Rescue Client for ZentroMax.conf,
// on Windows the key HKCU\Software\Local AppWizard-Generated Applications\Rescue
// Client for ZentroMax, numbers as REG_DWORD and texts as REG_SZ, as the
// reference program keeps them. Unreadable or malformed values read as the
// defaults; failed writes are not reported. Beside the two values of the
// reference program, "history" in "options" switches the rescue history off
// (0); the history itself is a file of its own (app/RescueHistory.h).

#include <memory>
#include <string>

#include <QString>

#include "kit/KitTypes.h"
#include "kit/WinMacroGuard.h"

// The settings store's operations, not the system's calls on win.ini.
#undef GetProfileInt
#undef GetProfileString
#undef WriteProfileString

class IMessageBoxes;
class QWidget;

class CRescueClientApp
{
public:
    CRescueClientApp();
    virtual ~CRescueClientApp();
    CRescueClientApp(const CRescueClientApp&) = delete;
    CRescueClientApp& operator=(const CRescueClientApp&) = delete;

    // Needs a QApplication. Returns false: the program ends when it returns.
    virtual bool InitInstance();

    void SetRegistryKey(const std::string& strRegistryKey);
    // Where the registry key's tree starts instead of the user's own: on Windows
    // a registry path such as "HKEY_CURRENT_USER\\Software\\Tests", elsewhere a
    // folder. Empty (the default) is the user's own store.
    void SetSettingsRoot(const std::string& strRoot);
    UINT GetProfileInt(const std::string& strSection, const std::string& strEntry, int nDefault) const;
    std::string GetProfileString(const std::string& strSection, const std::string& strEntry,
                                 const std::string& strDefault = {}) const;
    // Stores the 32-bit pattern of nValue as an unsigned number.
    bool WriteProfileInt(const std::string& strSection, const std::string& strEntry, int nValue);
    bool WriteProfileString(const std::string& strSection, const std::string& strEntry,
                            const std::string& strValue);

    // The rescue history's file (CRescueHistory::DefaultPath() unless set):
    // tests and benchmarks keep theirs in a scratch folder.
    void SetHistoryPath(const QString& strPath) { m_strHistoryPath = strPath; }
    QString GetHistoryPath() const;

    // A packet file named on the command line; the dialog opens with it.
    void SetCommandLineFile(const std::string& strFile) { m_strCommandLineFile = strFile; }

    // The message boxes the program shows; real ones unless a test gives its own.
    void SetMessageBoxes(IMessageBoxes* pBoxes) { m_pBoxes = pBoxes; }
    IMessageBoxes* GetMessageBoxes() const;

    QWidget* m_pMainWnd = nullptr;

private:
    std::string m_strRegistryKey;
    std::string m_strSettingsRoot;
    std::string m_strCommandLineFile;
    QString m_strHistoryPath;
    IMessageBoxes* m_pBoxes = nullptr;
    std::unique_ptr<IMessageBoxes> m_pQtBoxes;
};

// The one application object, or null when none exists (a bare test).
CRescueClientApp* AfxGetApp();

// What the command line asks for. The program takes at most one argument, a
// packet file (a file manager's "Open with"); --help and --version are
// answered without a display.
struct SCommandLine
{
    enum class EAction
    {
        Run,
        Help,
        Version,
        BadUsage,
    } eAction = EAction::Run;
    std::string strFile;  // for Run: absolute, or empty
    std::string strError; // for BadUsage
};
// argv in UTF-8 (KitProgramArguments), the program's name first.
SCommandLine ParseCommandLine(int argc, const char* const* argv);
const char* CommandLineHelpText();
const char* CommandLineVersionText();

// True when the socket layer can make a TCP socket.
bool AfxSocketInit();
