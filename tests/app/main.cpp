#include "support/WidgetTestMain.h"

int main(int argc, char** argv)
{
    return RunTestsWithOffscreenWidgets(argc, argv);
}
