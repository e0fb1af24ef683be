#!/usr/bin/env bash
# Makes docs/screenshot.png: the main dialog in the middle of a rescue, drawn by
# the dialog's own code on a virtual X display, with a fixed screen, DPI, style
# and empty settings, so the picture does not depend on who makes it.
#   scripts/screenshot.sh [BUILD_DIR]     (default build/default; built first)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build/default}
out=${SHOT_OUT:-docs/screenshot.png}

command -v xvfb-run >/dev/null || scripts/install-deps.sh
[ -f "$build_dir/build.ninja" ] || cmake --preset default
cmake --build "$build_dir" --target rescue-client-screenshot

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run"
# In English, the texts' source, whatever the machine's language; SHOT_LANG
# draws another (SHOT_LANG=de_DE.UTF-8 scripts/screenshot.sh).
env -u QT_QPA_PLATFORMTHEME -u QT_STYLE_OVERRIDE -u QT_SCALE_FACTOR -u LC_ALL -u LC_MESSAGES -u LANGUAGE \
  LANG="${SHOT_LANG:-C.UTF-8}" XDG_CONFIG_HOME="$scratch" XDG_RUNTIME_DIR="$scratch/run" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
  "$build_dir/tools/screenshot/rescue-client-screenshot" "$out" -style Fusion
echo "wrote $out"
