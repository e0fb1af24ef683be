#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return RunTestsWithCoreApp(argc, argv);
}
