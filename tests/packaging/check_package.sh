#!/usr/bin/env bash
# Builds the Debian package from a build folder into a scratch folder, unpacks
# it there and checks what a technician's machine would get: every file, the
# declared dependencies, the versions, valid metadata, hardened programs and a
# clean lintian run; that no program of the build or the package loads a
# library from the folder it is started in, and that the shipped programs
# neither read nor name a test variable.
#
# usage: check_package.sh BUILD_DIR SOURCE_DIR VERSION SCRATCH_DIR WITH_GUI(0|1)
# Exits 77 (skipped) when a Debian packaging tool is missing.
set -uo pipefail

build_dir=$1 source_dir=$2 version=$3 scratch=$4 with_gui=$5

for tool in cpack dpkg-deb dpkg-shlibdeps lintian appstreamcli man readelf strings timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/root"

# Into the scratch folder, so this never overwrites the package of `make package`.
if ! (cd "$build_dir" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
debs=("$scratch"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one .deb in $scratch/out, found: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
echo "package: $deb"

# --- control fields ---
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = rescue-client ] || fail "Package is '$(field Package)', expected rescue-client"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Section)" ] || fail "no Section"
depends=$(field Depends)
echo "Depends: $depends"
expected_libs=(libc6 libstdc++6 libqt6core6 libqt6network6)
[ "$with_gui" = 1 ] && expected_libs+=(libqt6widgets6 qt6-qpa-plugins)
for lib in "${expected_libs[@]}"; do
  [[ ",$depends," =~ [,\ ]"$lib"[\ ,] ]] || fail "Depends lacks $lib: $depends"
done

# Qt's own texts in the programs' languages come from Debian's catalogs.
[[ ",$(field Recommends)," =~ [,\ ]qt6-translations-l10n[\ ,] ]] ||
  fail "Recommends lacks qt6-translations-l10n: $(field Recommends)"

# --- files ---
dpkg -x "$deb" "$scratch/root"
root=$scratch/root
expected=(
  usr/bin/rescue-send
  usr/bin/rescue-peer
  usr/share/man/man1/rescue-send.1.gz
  usr/share/man/man1/rescue-peer.1.gz
  usr/share/doc/rescue-client/copyright
  usr/share/doc/rescue-client/changelog.gz
)
if [ "$with_gui" = 1 ]; then
  expected+=(
    usr/bin/rescue-client
    usr/share/man/man1/rescue-client.1.gz
    usr/share/applications/rescue-client.desktop
    usr/share/mime/packages/rescue-client.xml
    usr/share/metainfo/org.example.RescueClient.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/rescue-client.svg
  )
  # Every bitmap icon the sources hold, at its size.
  while IFS= read -r icon; do
    expected+=("usr/share/icons/hicolor/${icon#"$source_dir"/resources/icons/hicolor/}")
  done < <(find "$source_dir/resources/icons/hicolor" -name '*.png' | sort)
fi
for f in "${expected[@]}"; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
for f in "$root"/usr/bin/*; do
  [ -x "$f" ] || fail "/${f#"$root"/} is not executable"
done
echo "files in the package:"
(cd "$root" && find . -type f | sort | sed 's|^\./|  /|')
for f in $(cd "$root" && find . -type f | sed 's|^\./||'); do
  printf '%s\n' "${expected[@]}" | grep -qxF "$f" || echo "note: /$f is not on the expected list"
done

# --- the installed tools print the project's version ---
for tool in rescue-send rescue-peer; do
  out=$("$root/usr/bin/$tool" --version 2>&1)
  [ "$out" = "$tool $version" ] || fail "$tool --version printed '$out', expected '$tool $version'"
done

# --- manual pages render without complaint ---
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man reports for ${page##*/}: $warnings"
done

# --- a packet file opened from a file manager starts the dialog with it ---
if [ "$with_gui" = 1 ]; then
  desktop=$root/usr/share/applications/rescue-client.desktop
  mime=$root/usr/share/mime/packages/rescue-client.xml
  grep -qx 'Exec=rescue-client %f' "$desktop" || fail "the desktop entry does not pass the file (%f)"
  mimetype=$(sed -n 's/^MimeType=\([^;]*\);$/\1/p' "$desktop")
  [ -n "$mimetype" ] || fail "the desktop entry names no MimeType"
  grep -q "<mime-type type=\"$mimetype\">" "$mime" || fail "$mimetype is not defined in /usr/share/mime/packages"
  grep -q '<glob pattern="\*.hvp"/>' "$mime" || fail "the packet-file type does not match *.hvp"
fi

# --- AppStream metadata, alone and with the desktop entry and icons it names ---
if [ "$with_gui" = 1 ]; then
  appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml ||
    fail "appstreamcli validate reports problems"
  appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree reports problems"
fi

# --- every program hardened as Debian's own are (cmake/Hardening.cmake) ---
for f in "$root"/usr/bin/*; do
  name=/${f#"$root"/}
  header=$(readelf -hW "$f" 2>&1) || { fail "$name is not an ELF file: $header"; continue; }
  segments=$(readelf -lW "$f")
  dynamic=$(readelf -dW "$f")
  symbols=$(readelf --dyn-syms -W "$f")
  # Position-independent, so loaded at a random address.
  grep -Eq 'Type: +DYN' <<<"$header" || fail "$name is not position-independent"
  # Full RELRO: relocations read-only after start, every symbol bound then.
  grep -q 'GNU_RELRO' <<<"$segments" || fail "$name has no RELRO segment (-Wl,-z,relro)"
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$name is not bound at start (-Wl,-z,now)"
  grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector (-fstack-protector-strong)"
  # Fortified libc calls (-D_FORTIFY_SOURCE=2): __memcpy_chk, __printf_chk...
  grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || fail "$name calls no fortified libc function (-D_FORTIFY_SOURCE=2)"
done

# --- no program loads a library from the folder it is started in: an empty
# entry of an RPATH or RUNPATH is read as the current folder, and $ORIGIN has
# no business in programs installed beside the system's libraries ---
check_search_path() { # FILE NAME
  local paths entry
  paths=$(readelf -dW "$1" 2>/dev/null | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p')
  while IFS= read -r entry; do
    [ -z "$entry" ] && [ -z "$paths" ] && continue
    if [ -z "$entry" ] || [[ $entry == :* || $entry == *: || $entry == *::* ]]; then
      fail "$2 has a search path with an empty entry (the current folder): [$entry]"
    fi
    [[ $entry == *'$ORIGIN'* ]] && fail "$2 has \$ORIGIN in its search path: [$entry]"
  done <<<"$paths"
}
built=0
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
  check_search_path "$f" "${f#"$build_dir"/} (build tree)"
  built=$((built + 1))
done < <(find "$build_dir" -path "$scratch" -prune -o -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print0)
[ $built -gt 0 ] || fail "no programs found in $build_dir"
for f in "$root"/usr/bin/*; do
  check_search_path "$f" "/${f#"$root"/}"
done
echo "search paths checked: $built programs of the build tree, $(ls "$root"/usr/bin | wc -l) of the package"

# --- no shipped program reads or names a test variable; setting each changes
# nothing, where the tests' hooked copy does change (tests/hooks) ---
# shellcheck source=tests/packaging/test_variables.sh
source "$source_dir/tests/packaging/test_variables.sh" "$source_dir"
hooked=$build_dir/tests/hooks/rescue-send-hooked
[ -x "$hooked" ] || fail "no hooked copy at $hooked to compare with"
names_in() { strings -a "$1" | grep -oE "RESCUE_(KIT|TEST)_[A-Z0-9_]*|$(IFS='|'; echo "${hook_names[*]}")" | sort -u | tr '\n' ' '; }
for f in "$root"/usr/bin/*; do
  found=$(names_in "$f")
  [ -z "$found" ] || fail "/${f#"$root"/} names test variables: $found"
done
[ -x "$hooked" ] && [ -z "$(names_in "$hooked")" ] && fail "strings finds no test variable even in the hooked copy"

send=$root/usr/bin/rescue-send
head -c 300000 /dev/urandom >"$scratch/system.hvp"
dry_run() { # PROGRAM [NAME=VALUE...]
  local program=$1
  shift
  timeout 20 env "$@" "$program" --dry-run "$scratch/system.hvp" 127.0.0.1 2>&1
  echo "exit $?"
}
reference=$(dry_run "$send")
[[ $reference == *"nothing was contacted"*"exit 0" ]] || fail "the shipped dry run failed: $reference"
for row in "${hook_rows[@]}"; do
  out=$(dry_run "$send" "$row")
  [ "$out" = "$reference" ] || fail "with $row the shipped rescue-send's dry run changed: $out"
done
[ -x "$hooked" ] && [ "$(dry_run "$hooked" RESCUE_KIT_FAULTS=open:13)" = "$reference" ] &&
  fail "the hooked copy ignores RESCUE_KIT_FAULTS=open:13 too: the rows above prove nothing"
# A whole rescue between the packaged programs, every variable set for both.
mkfifo "$scratch/peer.out"
env "${hook_all[@]}" "$root/usr/bin/rescue-peer" --listen 127.0.0.1:0 --once \
  >"$scratch/peer.out" 2>"$scratch/peer.err" &
peer_pid=$!
exec 3<"$scratch/peer.out"
if read -r -t 20 listening <&3 && [[ $listening == "listening on 127.0.0.1:"* ]]; then
  out=$(timeout 60 env "${hook_all[@]}" "$send" --port "${listening##*:}" --no-reboot \
    "$scratch/system.hvp" 127.0.0.1 2>&1)
  rc=$?
  [ $rc -eq 0 ] || fail "with every test variable set, the packaged programs' rescue ended $rc: $out"
  read -r -t 20 done_line <&3
  [[ $done_line == "done "*" bytes=300000 "*" status=0 "* ]] ||
    fail "with every test variable set, rescue-peer said '$done_line'"
else
  fail "the packaged rescue-peer did not listen: $(cat "$scratch/peer.err")"
fi
exec 3<&-
kill "$peer_pid" 2>/dev/null
wait "$peer_pid" 2>/dev/null
echo "test variables checked: ${hook_names[*]}"

# --- lintian: warnings are shown, errors fail, and so does any hardening tag
# (those are only informational) ---
lintian_out=$(lintian --display-info --fail-on error "$deb" 2>&1)
lintian_rc=$?
echo "$lintian_out" | grep -v 'running with root privileges'
[ $lintian_rc -eq 0 ] || fail "lintian reports errors"
if grep -q ' hardening-' <<<"$lintian_out"; then
  fail "lintian finds programs without the distribution's hardening: $(grep ' hardening-' <<<"$lintian_out" | tr '\n' ' ')"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
