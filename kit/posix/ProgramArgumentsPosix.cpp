/*
 * Copies the arguments after argv[0], in order, into owned strings.
 */
#include "kit/ProgramArguments.h"

std::vector<std::string> KitProgramArguments(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return args;
}
