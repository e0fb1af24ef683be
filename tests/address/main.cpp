#ifdef RESCUE_ADDRESS_WITH_DIALOG
#include "support/WidgetTestMain.h"

int main(int argc, char** argv)
{
    return RunTestsWithOffscreenWidgets(argc, argv);
}
#else
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return RunTestsWithCoreApp(argc, argv);
}
#endif
