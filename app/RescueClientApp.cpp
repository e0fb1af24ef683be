#include "app/RescueClientApp.h"

#include <QApplication>

#include "Version.h"
#include "app/RescueClientDlg.h"
#include "app/RescueHistory.h"
#include "app/RescueSettings.h"
#include "app/dialogkit/DialogTemplate.h"
#include "app/dialogkit/QtMessageBoxes.h"
#include "kit/AsyncSocket.h"
#include "kit/File.h"
#include "kit/MessageBox.h"
#include "kit/UnicodeText.h"
#include "resources/Resource.h"

namespace {
CRescueClientApp* g_pApp = nullptr;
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

    CRescueSettings settings(*this, GetHistoryPath());
    CRescueClientDlg dlg(nullptr, GetMessageBoxes(), &settings);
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
