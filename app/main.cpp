// The dialog program: one application object, one modal dialog.

#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>

#include "app/RescueClientApp.h"
#include "kit/ProgramArguments.h"
#include "kit/ProgramMutex.h"
#include "kit/StdStreams.h"
#include "kit/Translation.h"

namespace {
CRescueClientApp theApp;
constexpr int EXIT_BAD_USAGE = 64;

int Answer(const SCommandLine& command)
{
    KitUseParentConsole();
    KitUseExactStandardStreams();
    if (command.eAction == SCommandLine::EAction::Help) {
        KitWriteStd(EStdStream::Out, CommandLineHelpText());
        return 0;
    }
    if (command.eAction == SCommandLine::EAction::Version) {
        KitWriteStd(EStdStream::Out, CommandLineVersionText());
        return 0;
    }
    KitPrintStd(EStdStream::Err, "rescue-client: %s\nTry 'rescue-client --help'.\n",
                command.strError.c_str());
    return EXIT_BAD_USAGE;
}

// The arguments in UTF-8 (whatever the system's code page), with the
// program's name first, as ParseCommandLine takes them.
SCommandLine ParseArguments(int argc, char** argv)
{
    std::vector<std::string> args = KitProgramArguments(argc, argv);
    args.insert(args.begin(), "rescue-client");
    std::vector<const char*> argp;
    for (const std::string& strArg : args)
        argp.push_back(strArg.c_str());
    return ParseCommandLine(static_cast<int>(argp.size()), argp.data());
}
} // namespace

int main(int argc, char** argv)
{
    KitHoldProgramMutex();
    // --help and --version are answered before Qt starts, so that they need no display.
    if (const SCommandLine early = ParseArguments(argc, argv);
        early.eAction == SCommandLine::EAction::Help || early.eAction == SCommandLine::EAction::Version)
        return Answer(early);

    QApplication app(argc, argv);
    // The application-data folder is named after this (the rescue history's
    // home), whatever the executable happens to be called.
    QCoreApplication::setApplicationName(QStringLiteral("rescue-client"));
    // The system's language; English, the texts' source, for LANG=C.
    KitInstallTranslations();
    // What is left once Qt has taken its own options (-platform, -style...).
    const SCommandLine command = ParseArguments(argc, argv);
    if (command.eAction != SCommandLine::EAction::Run)
        return Answer(command);
    theApp.SetCommandLineFile(command.strFile);
    theApp.InitInstance();
    return 0;
}
