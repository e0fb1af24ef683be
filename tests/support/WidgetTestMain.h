#pragma once
// A GoogleTest main for test programs with real widgets: on Qt's offscreen
// platform, never on anyone's screen, and with none of the user's own
// configuration or data read or written (a test may still give itself settings of its own).

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "resources/Resource.h"

inline int RunTestsWithOffscreenWidgets(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    // Where the rescue history would go when a test names no file of its own.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    QApplication app(argc, argv);
    // Client sockets made outside a dialog carry the title as in the program.
    AfxSetAppName(APP_TITLE);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
