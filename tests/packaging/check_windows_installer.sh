#!/usr/bin/env bash
# The Windows installer under wine, in a wine prefix of its own, silently:
#  1. into C:\Tools, which holds another program with files of our names
#     (Qt6Core.dll, libstdc++-6.dll, platforms\qwindows.dll, README.txt,
#     Uninstall.exe) and its .hvp entries: ours go into C:\Tools\Rescue Client,
#     the other program's files and entries stay as they were;
#  2. while our rescue-peer.exe runs from the install folder, install and
#     uninstall refuse (exit status 2) and change nothing; while it runs from
#     another folder (the portable zip's), nothing holds the install back;
#  3. over our own earlier install, /D=C:\Tools again updates it in place; an
#     installed file changed since refuses the upgrade (exit status 3);
#  4. the uninstaller deletes only what is still as installed, leaves the
#     changed file (exit status 3), and the other program's files survive
#     install and uninstall byte for byte;
#  5. one install at a time: installing into C:\Second removes C:\First;
#     an uninstaller of a copy that is not registered leaves the registration;
#     an install from before the records were kept is upgraded in place;
#  6. into a folder that cannot be written (a read-only bind mount over
#     C:\Program Files, in a mount namespace of its own), refused before
#     anything is written (exit status 3);
#  7. into the default folder with no other program's entries and out again:
#     the folder and the .hvp key go entirely.
#
# usage: check_windows_installer.sh SETUP_EXE STAGE_DIR SCRATCH_DIR VERSION
set -uo pipefail

# A mount namespace of our own, where the read-only folder of row 6 can be
# made; wineserver opens files for the programs, so it starts in there too.
if [ -z "${RESCUE_INSTALLER_MOUNT_NS:-}" ] && unshare -m true 2>/dev/null; then
  exec env RESCUE_INSTALLER_MOUNT_NS=1 unshare -m bash "$0" "$@"
fi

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
read_only=""
cleanup() {
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  [ -n "$read_only" ] && umount "$read_only" 2>/dev/null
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

# run_setup DIR-ARGS...: a silent install; prints its exit status.
run_setup() { wine "$setup" /S "$@" >/dev/null 2>&1; echo $?; }
# run_line LINE: a command line exactly as written, from a batch file, so that
# /D= and _?= come last and unquoted (NSIS's rule) even with a space in the
# folder, which wine would quote as one argument; prints the exit status.
run_line() {
  printf '@%s\r\n@exit /b %%errorlevel%%\r\n' "$1" >"$scratch/line.bat"
  wine cmd /c "$(winepath -w "$scratch/line.bat" 2>/dev/null)" >/dev/null 2>&1
  echo $?
}
setup_win=$(winepath -w "$setup" 2>/dev/null)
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
  [ -f "$dir/Uninstall.ini" ] || fail "no record of the installed files in $windir"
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
  for f in "${staged[@]}" Uninstall.exe Uninstall.ini; do
    [ -e "$dir/$f" ] && fail "left behind: $f"
  done
  reg_key_exists "$CLASSES\\$PROGID" && fail "$CLASSES\\$PROGID is still there"
  reg_key_exists "$UNINSTALL_KEY" && fail "the Apps entry is still there"
  expect_no_value "$CLASSES\\.hvp\\OpenWithProgids" "$PROGID"
  [ -z "$(start_menu_folder)" ] || fail "the Start-menu folder is still there"
}

# tree DIR: every file under DIR with its checksum, to compare before and after.
tree() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha256sum); }

# --- 1. into a folder that holds another program, with files of our names ---
tools=$drive_c/Tools
ours=$tools/'Rescue Client'
ours_win='C:\Tools\Rescue Client'
mkdir -p "$tools/platforms"
printf 'MZ another program\n' >"$tools/other.exe"
for f in Qt6Core.dll libstdc++-6.dll platforms/qwindows.dll README.txt Uninstall.exe; do
  printf 'the other program'"'"'s %s\n' "$f" >"$tools/$f"
done
others_before=$(tree "$tools")
wine reg add "$CLASSES\\.hvp" /ve /d Other.PacketFile /f >/dev/null 2>&1
wine reg add "$CLASSES\\.hvp\\OpenWithProgids" /v Other.PacketFile /t REG_SZ /d "" /f >/dev/null 2>&1
wine reg add "$CLASSES\\.hvp\\ShellNew" /v NullFile /t REG_SZ /d "" /f >/dev/null 2>&1
# not_ours: C:\Tools's files outside our folder, as the other program left them.
not_ours() { tree "$tools" | grep -v ' \./Rescue Client/'; }

status=$(run_setup '/D=C:\Tools')
[ "$status" = 0 ] || fail "the silent install into C:\\Tools exited with $status"
check_installed "$ours" "$ours_win"
[ "$(not_ours)" = "$others_before" ] || fail "installing into C:\\Tools changed the other program's files"
# Another program is the type's default: offered beside it, never in its place.
expect_value "$CLASSES\\.hvp" "" Other.PacketFile
expect_value "$CLASSES\\.hvp\\OpenWithProgids" Other.PacketFile ""
echo "installed into C:\\Tools\\Rescue Client beside another program's files of the same names"

# --- 2. held back only by a program running from the folder concerned ---
# start_peer WINDOWS_PATH: rescue-peer.exe serving.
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

before=$failures
installed_before=$(tree "$ours")
if start_peer "$ours_win\\rescue-peer.exe"; then
  # _?= runs the uninstaller in place, so its exit status is the one seen.
  status=$(run_line "\"$ours_win\\Uninstall.exe\" /S _?=$ours_win")
  [ "$status" = 2 ] || fail "a silent uninstall while rescue-peer.exe runs from $ours_win exited with $status, expected 2"
  status=$(run_setup '/D=C:\Tools')
  [ "$status" = 2 ] || fail "a silent install while rescue-peer.exe runs from $ours_win exited with $status, expected 2"
  [ "$(tree "$ours")" = "$installed_before" ] || fail "a refused install or uninstall changed $ours_win"
  check_installed "$ours" "$ours_win"
  [ "$failures" = "$before" ] && echo "uninstall and install held back while rescue-peer.exe ran from $ours_win"
fi
stop_peer
# From another folder (the portable zip's) it locks none of the installed files.
cp -r "$stage" "$drive_c/Portable"
before=$failures
if start_peer 'C:\Portable\rescue-peer.exe'; then
  # --- 3. over our own earlier install, in place ---
  status=$(run_setup '/D=C:\Tools')
  [ "$status" = 0 ] || fail "installing again while the portable rescue-peer.exe runs exited with $status, expected 0"
  check_installed "$ours" "$ours_win"
  [ -e "$ours/Rescue Client" ] && fail "installing over our earlier install made a folder inside it"
  [ "$(not_ours)" = "$others_before" ] || fail "installing again changed the other program's files"
  [ "$failures" = "$before" ] &&
    echo "upgraded in place, while the portable copy's rescue-peer.exe ran from C:\\Portable"
fi
stop_peer

printf 'changed after installing\n' >"$ours/README.txt"
status=$(run_setup '/D=C:\Tools')
[ "$status" = 3 ] || fail "an upgrade over a changed README.txt exited with $status, expected 3"
[ "$(cat "$ours/README.txt")" = "changed after installing" ] || fail "the refused upgrade replaced the changed README.txt"
echo "an upgrade that would replace a file changed since installing was refused"

# --- 4. uninstalled: only what is still ours goes ---
# files_in DIR: the files under DIR, on one line.
files_in() { (cd "$1" 2>/dev/null && find . -type f | sed 's|^\./||' | sort | tr '\n' ' '); }
# In place (_?=), so that its exit status is seen; it cannot delete itself
# there, so it leaves itself and its record too.
status=$(run_line "\"$ours_win\\Uninstall.exe\" /S _?=$ours_win")
[ "$status" = 3 ] || fail "the silent uninstall, with README.txt changed, exited with $status, expected 3"
left=$(files_in "$ours")
[ "$left" = "README.txt Uninstall.exe Uninstall.ini " ] ||
  fail "$ours_win holds '$left' after uninstalling in place, expected the changed README.txt, Uninstall.exe and its record"
[ "$(cat "$ours/README.txt" 2>/dev/null)" = "changed after installing" ] || fail "the changed README.txt was not left as it was"
reg_key_exists "$UNINSTALL_KEY" && fail "the Apps entry is still there"
reg_key_exists "$CLASSES\\$PROGID" && fail "$CLASSES\\$PROGID is still there"
expect_no_value "$CLASSES\\.hvp\\OpenWithProgids" "$PROGID"
[ -z "$(start_menu_folder)" ] || fail "the Start-menu folder is still there"
# Run again as the Start menu runs it, the uninstaller takes itself away.
run_uninstaller "$ours" >/dev/null
left=$(files_in "$ours")
[ "$left" = "README.txt " ] || fail "$ours_win holds '$left' after uninstalling, expected the changed README.txt alone"
rm -rf "$ours"
[ "$(tree "$tools")" = "$others_before" ] || fail "C:\\Tools is not as the other program left it after uninstalling"
expect_value "$CLASSES\\.hvp" "" Other.PacketFile
expect_value "$CLASSES\\.hvp\\OpenWithProgids" Other.PacketFile ""
expect_value "$CLASSES\\.hvp\\ShellNew" NullFile ""
echo "uninstalled: the changed README.txt stayed, and the other program's files and entries are as they were"

# --- 5. one install at a time ---
status=$(run_setup '/D=C:\First')
[ "$status" = 0 ] || fail "the silent install into C:\\First exited with $status"
status=$(run_setup '/D=C:\Second')
[ "$status" = 0 ] || fail "the silent install into C:\\Second exited with $status"
[ -e "$drive_c/First" ] && fail "C:\\First is still there after installing into C:\\Second: $(cd "$drive_c/First" && find . | tr '\n' ' ')"
check_installed "$drive_c/Second" 'C:\Second'
echo "installing into C:\\Second removed the install in C:\\First"
# A copy nobody registered (as the second of two installs of older versions
# was): its uninstaller removes its files and leaves the registration alone.
cp -a "$drive_c/Second" "$drive_c/Orphan"
status=$(run_uninstaller "$drive_c/Orphan")
[ "$status" = 0 ] || fail "the unregistered copy's uninstaller exited with $status"
[ -e "$drive_c/Orphan" ] && fail "C:\\Orphan is still there after its uninstaller ran"
check_installed "$drive_c/Second" 'C:\Second'
echo "the uninstaller of an unregistered copy left C:\\Second's registration"
# Installs of older versions leave no record; their Apps entry names the folder.
rm "$drive_c/Second/Uninstall.ini"
status=$(run_setup '/D=C:\Second')
[ "$status" = 0 ] || fail "upgrading an install without a record exited with $status"
check_installed "$drive_c/Second" 'C:\Second'
status=$(run_uninstaller "$drive_c/Second")
[ "$status" = 0 ] || fail "the silent uninstall from C:\\Second exited with $status"
check_uninstalled "$drive_c/Second"
[ -e "$drive_c/Second" ] && fail "C:\\Second is still there after uninstalling"
echo "an install without a record was upgraded in place and uninstalled"

# --- 6. a folder the user cannot write ---
# Root, as CI runs, writes past mode bits: a read-only mount stands in for an
# ordinary user's C:\Program Files.
program_files=$drive_c/'Program Files'
if [ -n "${RESCUE_INSTALLER_MOUNT_NS:-}" ] && mount --bind "$program_files" "$program_files" 2>/dev/null; then
  read_only=$program_files
  if mount -o remount,bind,ro "$program_files" 2>/dev/null && ! touch "$program_files/probe" 2>/dev/null; then
    for dir in 'C:\Program Files' 'C:\Program Files\Rescue Client'; do
      status=$(run_line "$setup_win /S /D=$dir")
      [ "$status" = 3 ] || fail "installing into read-only $dir exited with $status, expected 3"
    done
    [ -e "$program_files/Rescue Client" ] && fail "a refused install made C:\\Program Files\\Rescue Client"
    reg_key_exists "$UNINSTALL_KEY" && fail "a refused install wrote the Apps entry"
    echo "installing into a read-only C:\\Program Files was refused before anything was written"
  else
    echo "SKIP row 6: C:\\Program Files could not be made read-only here"
  fi
  umount "$program_files"
  read_only=""
else
  echo "SKIP row 6: no mount namespace with bind mounts here (needs root and unshare -m)"
fi

# --- 7. the default folder, no other program ---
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
