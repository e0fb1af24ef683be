// The dialog program: one application object, one modal dialog.

#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>

#include "app/RescueClientApp.h"
#include "kit/ProgramMutex.h"
#include "kit/StdStreams.h"

namespace {
CRescueClientApp theApp;
constexpr int EXIT_BAD_USAGE = 64;

int Answer(const SCommandLine& command)
{
    KitUseParentConsole();
    KitUseExactStandardStreams();
    if (command.eAction == SCommandLine::EAction::Help) {
        std::fputs(CommandLineHelpText(), stdout);
        return 0;
    }
    if (command.eAction == SCommandLine::EAction::Version) {
        std::fputs(CommandLineVersionText(), stdout);
        return 0;
    }
    std::fprintf(stderr, "rescue-client: %s\nTry 'rescue-client --help'.\n", command.strError.c_str());
    return EXIT_BAD_USAGE;
}
} // namespace

int main(int argc, char** argv)
{
    KitHoldProgramMutex();
    // --help and --version are answered before Qt starts, so that they need no display.
    if (const SCommandLine early = ParseCommandLine(argc, argv);
        early.eAction == SCommandLine::EAction::Help || early.eAction == SCommandLine::EAction::Version)
        return Answer(early);

    QApplication app(argc, argv);
    // What is left once Qt has taken its own options (-platform, -style...).
    std::vector<std::string> args;
    for (const QString& strArg : QCoreApplication::arguments())
        args.push_back(strArg.toLocal8Bit().toStdString());
    std::vector<const char*> argp;
    for (const std::string& strArg : args)
        argp.push_back(strArg.c_str());
    const SCommandLine command = ParseCommandLine(static_cast<int>(argp.size()), argp.data());
    if (command.eAction != SCommandLine::EAction::Run)
        return Answer(command);
    theApp.SetCommandLineFile(command.strFile);
    theApp.InitInstance();
    return 0;
}
