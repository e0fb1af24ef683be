#include "TestMain.h"

#include <QCoreApplication>
#include <csignal>
#include <gtest/gtest.h>

#include "resources/Resource.h"

int RunTestsWithCoreApp(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The client socket's boxes carry the application's title, as in the dialog.
    AfxSetAppName(APP_TITLE);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
