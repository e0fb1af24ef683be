#!/usr/bin/env bash
# Makes docs/windows-screenshot.png: the dialog of the Windows build in the
# middle of a rescue, drawn under wine with the windows platform plugin on a
# virtual X display. wine's own prefix has no proportional font that Qt takes,
# so Liberation Sans stands in for the dialog font there.
#   scripts/screenshot-windows.sh      (after make windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
scripts/install-deps.sh xvfb xauth fonts-liberation
cmake --build --preset windows --target rescue-client-screenshot
fonts="$build/wineprefix/drive_c/windows/Fonts"
"$build/wine-run.sh" wineboot --init >/dev/null 2>&1 || true
cp /usr/share/fonts/truetype/liberation/LiberationSans-{Regular,Bold}.ttf "$fonts/"
reg=$(mktemp --suffix=.reg)
trap 'rm -f "$reg"' EXIT
cat > "$reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts]
"Liberation Sans (TrueType)"="LiberationSans-Regular.ttf"
"Liberation Sans Bold (TrueType)"="LiberationSans-Bold.ttf"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"MS Shell Dlg"="Liberation Sans"
"MS Shell Dlg 2"="Liberation Sans"
"Segoe UI"="Liberation Sans"
REG
xvfb-run -a "$build/wine-run.sh" regedit /S "Z:$reg"
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" env QT_QPA_PLATFORM=windows \
  "$build/wine-run.sh" "$build/rescue-client-screenshot.exe" "Z:$PWD/docs/windows-screenshot.png"
echo "wrote docs/windows-screenshot.png"
