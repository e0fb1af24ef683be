#!/usr/bin/env bash
# The signing step, with the stand-in command tests/packaging/sign_stand_in.sh
# as SIGN_COMMAND (the windows-signing-check distribution):
#  1. every staged program and DLL was signed once, after stripping (strip
#     would drop what the signature appended), and only those;
#  2. the files were listed after signing: the Apps entry's size is the signed
#     files' total;
#  3. the uninstaller was signed before it was packed (NSIS gives it as a
#     temporary file without .exe) and the installer after it was made;
#  4. under wine, the signed installer installs the signed files byte for
#     byte and a signed Uninstall.exe, and the uninstaller, comparing with the
#     records taken at install, removes every one of them;
#  5. scripts/sign-windows.sh, the osslsigncode wrapper a release uses, signs
#     a program and a copy under a name without .exe (as NSIS hands over the
#     uninstaller) in place, with a throwaway certificate, and the signatures
#     verify.
#
# usage: check_windows_signing.sh SETUP_EXE STAGE_DIR SIGN_LOG SCRATCH_DIR SIGN_SCRIPT
set -uo pipefail

setup=$1 stage=$2 log=$3 scratch=$4 sign_script=$5
mark='RESCUE-STAND-IN-SIGNATURE'

if [ ! -f "$setup" ] || [ ! -d "$stage" ] || [ ! -f "$log" ]; then
  echo "FAIL: $setup, $stage or $log is missing: build the windows-signing-check-installer target first (scripts/test-windows.sh does)"
  exit 1
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
marks() { grep -a -o -F "$mark" "$1" | wc -l; }
ends_signed() { [ "$(tail -c $((${#mark} + 1)) "$1")" = "$mark" ]; }

# --- 1. what was signed, and once ---
mapfile -t signable < <(cd "$stage" && find . -type f \( -iname '*.exe' -o -iname '*.dll' \) | sed 's|^\./||' | sort)
[ ${#signable[@]} -ge 10 ] || fail "only ${#signable[@]} programs and DLLs staged"
for f in "${signable[@]}"; do
  grep -qxF "$stage/$f" "$log" || fail "$f was not given to the signing command"
  n=$(marks "$stage/$f")
  [ "$n" = 1 ] && ends_signed "$stage/$f" || fail "$f carries $n signatures, or not at its end: signed before stripping, or twice"
done
while IFS= read -r f; do
  [ "$(marks "$stage/$f")" = 0 ] || fail "$f is neither a program nor a DLL, yet was signed"
done < <(cd "$stage" && find . -type f ! -iname '*.exe' ! -iname '*.dll' | sed 's|^\./||')
echo "the ${#signable[@]} staged programs and DLLs were each signed once, after stripping"

# --- 2. listed after signing ---
nsh=$(dirname "$stage")/installer-files.nsh
listed=$(sed -n 's/^!define STAGED_SIZE_KB //p' "$nsh")
signed_kib=$(( ($(cd "$stage" && find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s }') + 1023) / 1024 ))
[ "$listed" = "$signed_kib" ] || fail "the installer's size is $listed KiB, the signed files' $signed_kib KiB"

# --- 3. the uninstaller and the installer ---
uninstaller=$(grep -vxF -f <(printf "$stage/%s\n" "${signable[@]}") "$log" | grep -vxF "$setup" | tail -1)
case "$uninstaller" in
  "") fail "the signing command was given no uninstaller" ;;
  *.exe) fail "the uninstaller was given as $uninstaller: NSIS names it without .exe" ;;
esac
setup_line=$(grep -nxF "$setup" "$log" | tail -1 | cut -d: -f1)
uninstaller_line=$(grep -nxF "$uninstaller" "$log" | tail -1 | cut -d: -f1)
if [ -z "$setup_line" ]; then
  fail "the installer was not given to the signing command"
elif [ -n "$uninstaller_line" ] && [ "$uninstaller_line" -gt "$setup_line" ]; then
  fail "the uninstaller was signed after the installer was made"
fi
[ "$(marks "$setup")" -ge 1 ] && ends_signed "$setup" || fail "the installer does not end with its signature"
echo "the uninstaller ($uninstaller) was signed before the installer"

# --- 4. installed and uninstalled under wine ---
for tool in wine wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/test-windows.sh installs it)"
    exit 77
  fi
done
rm -rf "$scratch"
mkdir -p "$scratch"
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export XDG_DATA_HOME=$scratch/xdg-data XDG_CONFIG_HOME=$scratch/xdg-config
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
wine wineboot --init >/dev/null 2>&1
wineserver -w
dir=$WINEPREFIX/drive_c/Signed
wine "$setup" /S '/D=C:\Signed' >/dev/null 2>&1
status=$?
[ "$status" = 0 ] || fail "the signed installer exited with $status"
while IFS= read -r f; do
  cmp -s "$stage/$f" "$dir/$f" || fail "installed $f differs from the signed one"
done < <(cd "$stage" && find . -type f | sed 's|^\./||')
if [ -f "$dir/Uninstall.exe" ]; then
  ends_signed "$dir/Uninstall.exe" || fail "the installed Uninstall.exe is not the signed one"
else
  fail "no Uninstall.exe in C:\\Signed"
fi
wine 'C:\Signed\Uninstall.exe' /S >/dev/null 2>&1
status=$?
wineserver -w
[ "$status" = 0 ] || fail "the signed uninstaller exited with $status"
[ -e "$dir" ] && fail "C:\\Signed still holds: $(cd "$dir" && find . -type f | tr '\n' ' ')"
echo "the signed installer installed the signed files, and its signed uninstaller removed them all"

# --- 5. the release's wrapper, with a certificate of the test's own ---
if ! command -v osslsigncode >/dev/null || ! command -v openssl >/dev/null; then
  echo "SKIP row 5: osslsigncode or openssl is not installed (scripts/test-windows.sh installs them)"
else
  certs=$scratch/certificate
  mkdir -p "$certs"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$certs/key.pem" -out "$certs/cert.pem" -days 2 \
    -subj "/CN=Rescue Client test signer" >/dev/null 2>&1 &&
    printf 'throwaway\n' >"$certs/password" &&
    openssl pkcs12 -export -inkey "$certs/key.pem" -in "$certs/cert.pem" -out "$certs/cert.p12" \
      -passout file:"$certs/password" ||
    fail "openssl could not make a throwaway certificate"
  unsigned=$(dirname "$stage")/unsigned-rescue-peer.exe
  # The staged program, before the stand-in's mark: what a release would sign.
  head -c -$((${#mark} + 1)) "$stage/rescue-peer.exe" >"$unsigned"
  for name in rescue-peer.exe makensisA01234; do
    cp "$unsigned" "$certs/$name"
    if ! bash "$sign_script" -p "$certs/password" "$certs/cert.p12" "$certs/$name"; then
      fail "$sign_script could not sign $name"
    elif ! osslsigncode verify -CAfile "$certs/cert.pem" -in "$certs/$name" >"$certs/verify.out" 2>&1; then
      fail "the signature $sign_script made on $name does not verify: $(tail -3 "$certs/verify.out")"
    fi
  done
  rm -f "$unsigned"
  ls "$certs" | grep -q signing && fail "$sign_script left its temporary files"
  echo "scripts/sign-windows.sh signed a program and a name without .exe in place, and both verify"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "signing checks passed"
