#pragma once
// The program's command line, in the program's own text (UTF-8).

#include <string>
#include <vector>

// The arguments after the program's name. On Linux argv's bytes as they are:
// a file name's bytes are its name. On Windows the command line the system
// keeps in UTF-16 (GetCommandLineW), split as CommandLineToArgvW splits it, or,
// once a QCoreApplication exists, Qt's list of it (QCoreApplication::arguments);
// never the C runtime's argv, which the system has already turned into the
// ANSI code page, with look-alikes for what it lacks ("Łukasz" as "Lukasz"),
// before main runs. Qt takes its own options (-platform, -style) out of both
// argv and its list; pass the argv that the QCoreApplication was given.
std::vector<std::string> KitProgramArguments(int argc, char** argv);
