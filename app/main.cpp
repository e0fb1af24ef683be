// The dialog program: one application object, one modal dialog.

#include <QApplication>

#include "app/RescueClientApp.h"

namespace {
CRescueClientApp theApp;
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    theApp.InitInstance();
    return 0;
}
