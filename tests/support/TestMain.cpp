#include "TestMain.h"

#include <QCoreApplication>
#include <csignal>
#include <gtest/gtest.h>

int RunTestsWithCoreApp(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
