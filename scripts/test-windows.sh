#!/usr/bin/env bash
# The Windows suite: cross-builds the programs and the test programs with
# mingw-w64 and runs each test program in one wine process (docs/windows.md).
# Skips, saying why in one line, when Qt for mingw-w64 is not at hand.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
qt_name=qt-6.4.2-mingw-w64-x86_64
if [ ! -f "build/$qt_name/lib/cmake/Qt6/Qt6Config.cmake" ] &&
   [ ! -f "../shared/toolchains/$qt_name.tar.xz" ] && [ -z "${RESCUE_QT_MINGW_PREFIX:-}" ]; then
  echo "Windows suite skipped: no Qt for mingw-w64 in build/$qt_name or ../shared/toolchains/ (docs/windows.md)"
  exit 0
fi
# osslsigncode: the test of the signing step signs with scripts/sign-windows.sh.
scripts/install-deps.sh g++-mingw-w64-x86-64-posix wine wine64 nsis osslsigncode
# wine takes its code pages from the locale and decodes arguments and file names
# in it: the name tests run in code pages 1252, 932 and 1251; the language
# tests run once in German (test_app_german).
scripts/install-locales.sh en_US.UTF-8 ja_JP.UTF-8 ru_RU.UTF-8 de_DE.UTF-8
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
  echo "Windows suite skipped: the mingw-w64 cross compiler or wine is missing"
  exit 0
fi

extra=()
[ -n "${RESCUE_QT_MINGW_PREFIX:-}" ] && extra+=("-DCMAKE_PREFIX_PATH=$RESCUE_QT_MINGW_PREFIX")
# A build folder configured before NSIS was installed remembers it as missing.
if [ ! -f build/windows/build.ninja ] || grep -q '^RESCUE_MAKENSIS:FILEPATH=.*NOTFOUND' build/windows/CMakeCache.txt; then
  cmake --preset windows "${extra[@]}"
fi
cmake --build --preset windows -j "$JOBS"
# The staged folder and the installer, which the packaging tests check, and
# the same made with a stand-in signing command, for the test of that step.
cmake --build --preset windows --target windows-installer windows-signing-check-installer
start=$(date +%s)
# Each program is one test; two wine processes at a time.
QT_QPA_PLATFORM=offscreen ctest --preset windows -j 2
echo "Windows suite took $(( $(date +%s) - start )) s under wine"
