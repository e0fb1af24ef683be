#!/usr/bin/env bash
# The Windows installer under wine, in a wine prefix of its own:
#  1. installed silently into C:\Tools, which already holds other programs'
#     files, with another program's .hvp entries in the registry: every staged
#     file is there, byte for byte, beside the others; the association, the
#     Apps entry and the Start-menu entries are there; the other program's
#     entries are untouched;
#  2. while rescue-peer.exe runs, from there or from another copy, a silent
#     install and a silent uninstall refuse (exit status 2) and change nothing;
#  3. uninstalled silently: exactly our files, values and keys are gone, and
#     the other program's files and entries are all still there;
#  4. installed and uninstalled again into the default folder with no other
#     program's entries: the folder and the .hvp key go entirely.
#
# usage: check_windows_installer.sh SETUP_EXE STAGE_DIR SCRATCH_DIR VERSION
set -uo pipefail

setup=$1 stage=$2 scratch=$3 version=$4

for tool in wine wineserver cmp; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/test-windows.sh installs it)"
    exit 77
  fi
done
if [ ! -f "$setup" ] || [ ! -d "$stage" ]; then
  echo "FAIL: $setup or $stage is missing: build the windows-installer target first (scripts/test-windows.sh does)"
  exit 1
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch"
# A prefix of our own: wineserver -w below waits for this prefix's programs
# only, and the registry starts clean. wine's menu builder would copy the
# Start-menu entries to the desktop's menus: it stays off, and whatever it
# might write goes to the scratch folder all the same.
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export XDG_DATA_HOME=$scratch/xdg-data XDG_CONFIG_HOME=$scratch/xdg-config
unset DISPLAY WAYLAND_DISPLAY
peer_pid=""
cleanup() {
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

start=$(date +%s)
wine wineboot --init >/dev/null 2>&1
wineserver -w
echo "a fresh wine prefix took $(($(date +%s) - start)) s"
drive_c=$WINEPREFIX/drive_c

# reg_value KEY NAME (empty NAME: the default value): prints the data; fails
# when the key or the value does not exist.
reg_value() {
  local key=$1 name=$2 out
  if [ -z "$name" ]; then
    out=$(wine reg query "$key" /ve 2>/dev/null) || return 1
    name="(Default)"
  else
    out=$(wine reg query "$key" /v "$name" 2>/dev/null) || return 1
  fi
  out=$(tr -d '\r' <<<"$out" | awk -v name="$name" '
    { line = $0; sub(/^    /, "", line) }
    index(line, name "    ") == 1 {
      rest = substr(line, length(name) + 5)
      type = rest; sub(/    .*/, "", type)
      data = substr(rest, length(type) + 5)
      print data; found = 1
    }
    END { exit !found }') || return 1
  # How reg shows a key without a default value.
  [ "$name" = "(Default)" ] && [ "$out" = "(value not set)" ] && return 1
  printf '%s\n' "$out"
}
reg_key_exists() { wine reg query "$1" >/dev/null 2>&1; }
expect_value() { # KEY NAME EXPECTED
  local got
  if ! got=$(reg_value "$1" "$2"); then
    fail "$1 [${2:-(Default)}] is missing, expected '$3'"
  elif [ "$got" != "$3" ]; then
    fail "$1 [${2:-(Default)}] is '$got', expected '$3'"
  fi
}
expect_no_value() { # KEY NAME
  reg_value "$1" "$2" >/dev/null && fail "$1 [${2:-(Default)}] is still there"
}

CLASSES='HKCU\Software\Classes'
PROGID=RescueClient.PacketFile
UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\RescueClient'
mapfile -t staged < <(cd "$stage" && find . -type f | sed 's|^\./||' | sort)

# install DIR-ARGS...: a silent install; prints its exit status.
run_setup() { wine "$setup" /S "$@" >/dev/null 2>&1; echo $?; }
start_menu_folder() { find "$drive_c/users" -type d -path '*/Start Menu/Programs/Rescue Client' 2>/dev/null; }

check_installed() { # UNIX_DIR WINDOWS_DIR
  local dir=$1 windir=$2 f
  for f in "${staged[@]}"; do
    if [ ! -f "$dir/$f" ]; then
      fail "not installed: $f"
    elif ! cmp -s "$stage/$f" "$dir/$f"; then
      fail "installed $f differs from the staged one"
    fi
  done
  [ -f "$dir/Uninstall.exe" ] || fail "no Uninstall.exe in $windir"
  expect_value "$CLASSES\\.hvp\\OpenWithProgids" "$PROGID" ""
  expect_value "$CLASSES\\$PROGID\\shell\\open\\command" "" "\"$windir\\rescue-client.exe\" \"%1\""
  expect_value "$CLASSES\\$PROGID\\DefaultIcon" "" "$windir\\rescue-client.exe,0"
  expect_value "$UNINSTALL_KEY" DisplayName "Rescue Client for ZentroMax"
  expect_value "$UNINSTALL_KEY" DisplayVersion "$version"
  expect_value "$UNINSTALL_KEY" Publisher "Rescue Client developers"
  expect_value "$UNINSTALL_KEY" DisplayIcon "$windir\\rescue-client.exe,0"
  expect_value "$UNINSTALL_KEY" InstallLocation "$windir"
  expect_value "$UNINSTALL_KEY" UninstallString "\"$windir\\Uninstall.exe\""
  local size
  size=$(reg_value "$UNINSTALL_KEY" EstimatedSize) || size=""
  local staged_kib
  staged_kib=$(( ($(cd "$stage" && du -bc "${staged[@]}" | tail -1 | cut -f1) + 1023) / 1024 ))
  [ "$size" = "$(printf '0x%x' "$staged_kib")" ] ||
    fail "EstimatedSize is '$size', expected the staged files' $staged_kib KiB"
  local menu
  menu=$(start_menu_folder)
  [ -n "$menu" ] && [ -f "$menu/Rescue Client for ZentroMax.lnk" ] || fail "no Start-menu entry for the dialog"
}

# uninstall UNIX_DIR: the uninstaller copies itself away and runs from there,
# so the one started returns at once; wineserver -w waits for the copy.
run_uninstaller() {
  wine "$(winepath_of "$1")\\Uninstall.exe" /S >/dev/null 2>&1
  local status=$?
  wineserver -w
  echo $status
}
winepath_of() { echo "C:${1#"$drive_c"}" | tr / '\\'; }

check_uninstalled() {
  local dir=$1
  for f in "${staged[@]}" Uninstall.exe; do
    [ -e "$dir/$f" ] && fail "left behind: $f"
  done
  reg_key_exists "$CLASSES\\$PROGID" && fail "$CLASSES\\$PROGID is still there"
  reg_key_exists "$UNINSTALL_KEY" && fail "the Apps entry is still there"
  expect_no_value "$CLASSES\\.hvp\\OpenWithProgids" "$PROGID"
  [ -z "$(start_menu_folder)" ] || fail "the Start-menu folder is still there"
}

# --- 1. into a folder that holds other programs ---
tools=$drive_c/Tools
mkdir -p "$tools/platforms"
printf 'MZ another program\n' >"$tools/other.exe"
printf 'MZ another library\n' >"$tools/other.dll"
printf 'MZ another plugin\n' >"$tools/platforms/other.dll"
cp -r "$tools" "$scratch/others"
wine reg add "$CLASSES\\.hvp" /ve /d Other.PacketFile /f >/dev/null 2>&1
wine reg add "$CLASSES\\.hvp\\OpenWithProgids" /v Other.PacketFile /t REG_SZ /d "" /f >/dev/null 2>&1
wine reg add "$CLASSES\\.hvp\\ShellNew" /v NullFile /t REG_SZ /d "" /f >/dev/null 2>&1

status=$(run_setup '/D=C:\Tools')
[ "$status" = 0 ] || fail "the silent install into C:\\Tools exited with $status"
check_installed "$tools" 'C:\Tools'
for f in other.exe other.dll platforms/other.dll; do
  cmp -s "$scratch/others/$f" "$tools/$f" || fail "installing changed or removed $f"
done
# Another program is the type's default: offered beside it, never in its place.
expect_value "$CLASSES\\.hvp" "" Other.PacketFile
expect_value "$CLASSES\\.hvp\\OpenWithProgids" Other.PacketFile ""
echo "installed into C:\\Tools beside other programs"

# --- 2. refused while a program runs ---
# start_peer WINDOWS_PATH: rescue-peer.exe serving, so holding the mutex.
start_peer() {
  : >"$scratch/peer.out"
  wine "$1" --listen 127.0.0.1:0 >"$scratch/peer.out" 2>&1 &
  peer_pid=$!
  for _ in $(seq 300); do
    grep -q 'listening on' "$scratch/peer.out" && return 0
    kill -0 "$peer_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "$1 did not start: $(cat "$scratch/peer.out")"
  return 1
}
stop_peer() {
  kill "$peer_pid" 2>/dev/null
  wait "$peer_pid" 2>/dev/null
  peer_pid=""
}

# From the installed folder: an uninstaller that went on would delete what is
# not in use and leave the rest, with the Apps entry gone.
before=$failures
if start_peer 'C:\Tools\rescue-peer.exe'; then
  # _?= runs the uninstaller in place, so its exit status is the one seen.
  wine 'C:\Tools\Uninstall.exe' /S '_?=C:\Tools' >/dev/null 2>&1
  status=$?
  [ "$status" = 2 ] || fail "a silent uninstall while rescue-peer.exe runs exited with $status, expected 2"
  status=$(run_setup '/D=C:\Tools')
  [ "$status" = 2 ] || fail "a silent install while rescue-peer.exe runs exited with $status, expected 2"
  check_installed "$tools" 'C:\Tools'
  [ "$failures" = "$before" ] && echo "uninstall and install refused while rescue-peer.exe ran from C:\Tools"
fi
stop_peer
# From another copy (the portable zip's), which locks none of the installed
# files: only the mutex can stop the installer, and it must change nothing.
cp -r "$stage" "$drive_c/Portable"
printf 'changed after installing\n' >"$tools/README.txt"
before=$failures
if start_peer 'C:\Portable\rescue-peer.exe'; then
  status=$(run_setup '/D=C:\Tools')
  [ "$status" = 2 ] || fail "a silent install while the portable rescue-peer.exe runs exited with $status, expected 2"
  [ "$(cat "$tools/README.txt")" = "changed after installing" ] ||
    fail "the refused install overwrote README.txt"
  [ "$failures" = "$before" ] && echo "install refused while the portable copy's rescue-peer.exe ran"
fi
stop_peer
cp "$stage/README.txt" "$tools/README.txt"

# --- 3. uninstalled: only ours goes ---
status=$(run_uninstaller "$tools")
[ "$status" = 0 ] || fail "the silent uninstall exited with $status"
check_uninstalled "$tools"
left=$(cd "$tools" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$left" = "other.dll other.exe platforms/other.dll " ] || fail "C:\\Tools holds '$left' after uninstalling"
for f in other.exe other.dll platforms/other.dll; do
  cmp -s "$scratch/others/$f" "$tools/$f" || fail "uninstalling changed or removed $f"
done
expect_value "$CLASSES\\.hvp" "" Other.PacketFile
expect_value "$CLASSES\\.hvp\\OpenWithProgids" Other.PacketFile ""
expect_value "$CLASSES\\.hvp\\ShellNew" NullFile ""
echo "uninstalled from C:\\Tools: the other programs' files and entries stayed"

# --- 4. the default folder, no other program ---
wine reg delete "$CLASSES\\.hvp" /f >/dev/null 2>&1
status=$(run_setup)
[ "$status" = 0 ] || fail "the silent install into the default folder exited with $status"
default_dir=$(find "$drive_c/users" -maxdepth 6 -type d -path '*/Programs/Rescue Client' -not -path '*/Start Menu/*' | head -1)
if [ -z "$default_dir" ]; then
  fail "no install folder under %LOCALAPPDATA%\\Programs"
else
  check_installed "$default_dir" "$(winepath_of "$default_dir")"
  # No other program claims the type: the dialog is its default.
  expect_value "$CLASSES\\.hvp" "" "$PROGID"
  status=$(run_uninstaller "$default_dir")
  [ "$status" = 0 ] || fail "the silent uninstall from the default folder exited with $status"
  check_uninstalled "$default_dir"
  [ -e "$default_dir" ] && fail "the install folder $default_dir is still there"
  reg_key_exists "$CLASSES\\.hvp" && fail "$CLASSES\\.hvp is still there, though only we had entries in it"
  echo "installed into and uninstalled from the default folder"
fi

echo "the installer checks took $(($(date +%s) - start)) s"
if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installer checks passed"
