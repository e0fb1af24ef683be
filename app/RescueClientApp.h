#pragma once
// The application object: names the program, checks that sockets can be made,
// opens the settings store (its profile operations are the store's,
// app/ProfileStore.h), makes the settings the dialogs are handed
// (app/RescueSettings.h) and runs the main dialog modally.

#include <memory>
#include <string>

#include <QString>

#include "app/ProfileStore.h"

class IMessageBoxes;
class QWidget;

class CRescueClientApp : public CProfileStore
{
public:
    CRescueClientApp();
    virtual ~CRescueClientApp();
    CRescueClientApp(const CRescueClientApp&) = delete;
    CRescueClientApp& operator=(const CRescueClientApp&) = delete;

    // Needs a QApplication. Returns false: the program ends when it returns.
    virtual bool InitInstance();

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
