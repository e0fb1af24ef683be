# Cross-building the Windows programs on Debian with mingw-w64 (POSIX thread
# model, so that std::thread and std::mutex work as on Linux).
#
# Qt for mingw-w64 is looked for in RESCUE_QT_MINGW_DIR, by default
# build/qt-6.4.2-mingw-w64-x86_64 (cmake/WindowsQt.cmake unpacks it there from
# ../shared/toolchains/ when that folder exists). To use a Qt of your own, pass
# -DCMAKE_PREFIX_PATH=<its folder> (the one holding lib/cmake/Qt6).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RESCUE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RESCUE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RESCUE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RESCUE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RESCUE_MINGW_TRIPLE})
if(CMAKE_PREFIX_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Qt's package files live outside the mingw root.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Qt's host tools (moc, rcc, uic) come from Debian's qt6-base-dev.
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr CACHE PATH "Where Qt's host tools are")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Where the host Qt's CMake files are")
endif()

