// rescue-send: rescue one or more MCUs from a terminal, a script or a test rig,
// with the dialog's own client socket and sender.

#include <QCoreApplication>

#include "ScanRun.h"
#include "SendOptions.h"
#include "SendRun.h"
#include "Version.h"
#include "kit/ProgramArguments.h"
#include "kit/ProgramMutex.h"
#include "kit/StdStreams.h"
#include "kit/Translation.h"
#include "kit/tool/ProcessLimits.h"
#include "kit/tool/Terminal.h"
#include "kit/tool/TestHooks.h"

int main(int argc, char** argv)
{
    KitIgnoreBrokenPipe();
    KitHoldProgramMutex();
    KitUseExactStandardStreams();
    KitArmTestHooks();
    // Raised before Qt opens anything, so that every descriptor counts against
    // the raised limit.
    const SOpenFileLimit limit = KitRaiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    // Its messages for people in the system's language, the command line's
    // errors among them; JSON and --help stay English.
    KitInstallTranslations();
    // In UTF-8 from the system's UTF-16 command line, whatever its code page.
    const SSendCommand command = ParseSendCommand(KitProgramArguments(argc, argv));
    switch (command.action) {
    case ESendAction::Help:
        KitWriteStd(EStdStream::Out, SendUsageText());
        return 0;
    case ESendAction::Version:
        KitPrintStd(EStdStream::Out, "rescue-send %s\n", RESCUE_VERSION);
        return 0;
    case ESendAction::BadUsage:
        SayUsageError(command.strError);
        return EXIT_USAGE;
    case ESendAction::Run:
        break;
    }
    if (command.options.bScan)
        return RunScan(command.options, limit);
    return RunSend(command.options, limit);
}
