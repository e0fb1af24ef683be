#include "kit/ProgramArguments.h"

#include <QCoreApplication>
#include <QStringList>

#include "kit/UnicodeText.h"
#include "kit/win/WinApi.h"

#include <shellapi.h>

std::vector<std::string> KitProgramArguments(int, char**)
{
    std::vector<std::string> args;
    if (QCoreApplication::instance()) {
        const QStringList qtArgs = QCoreApplication::arguments();
        for (qsizetype i = 1; i < qtArgs.size(); ++i)
            args.push_back(KitUtf8FromQString(qtArgs[i]));
        return args;
    }
    int nArgs = 0;
    wchar_t** ppArgs = ::CommandLineToArgvW(::GetCommandLineW(), &nArgs);
    if (!ppArgs)
        return args;
    for (int i = 1; i < nArgs; ++i)
        args.push_back(KitUtf8FromWide(ppArgs[i]));
    ::LocalFree(ppArgs);
    return args;
}
