#!/usr/bin/env bash
# Checks the staged Windows folder, the files the zip and the installer ship,
# from their PE headers: every program and DLL allows address-space
# randomisation (with the relocations it needs), high-entropy 64-bit addresses
# and data-execution prevention; none carries a .debug_* section (debug
# information is no part of a download); each of our programs carries exactly
# one manifest resource and a version resource naming its maker and copyright,
# which Explorer's properties and a signing prompt show. No shipped program
# reads or names a test variable, and under wine (when a runner is given)
# setting each changes nothing for rescue-send, where the tests' hooked copy
# does change.
#
# usage: check_windows_programs.sh SOURCE_DIR STAGE_DIR OBJDUMP WINDRES PUBLISHER VERSION RUNNER HOOKED PROGRAM...
# RUNNER (wine-run.sh) and HOOKED (rescue-send-hooked.exe) may be "-": the runs
# are then left out, said so in one line.
set -uo pipefail

source_dir=$1 stage=$2 objdump=$3 windres=$4 publisher=$5 version=$6 runner=$7 hooked=$8
shift 8
programs=("$@")

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ ! -d "$stage" ]; then
  echo "FAIL: $stage does not exist: build the windows-stage target first (scripts/test-windows.sh does)"
  exit 1
fi

# IMAGE_DLLCHARACTERISTICS_*
HIGH_ENTROPY_VA=0x0020 DYNAMIC_BASE=0x0040 NX_COMPAT=0x0100

mapfile -t files < <(cd "$stage" && find . -type f \( -iname '*.exe' -o -iname '*.dll' \) | sed 's|^\./||' | sort)
[ ${#files[@]} -gt 0 ] || fail "no programs or DLLs in $stage"
for file in "${files[@]}"; do
  headers=$("$objdump" -p "$stage/$file") || { fail "$objdump cannot read $file"; continue; }
  flags=$(awk '$1 == "DllCharacteristics" { print $2; exit }' <<<"$headers")
  if [ -z "$flags" ]; then
    fail "$file: no DllCharacteristics in its PE header"
    continue
  fi
  missing=()
  for name in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    (( 0x$flags & ${!name} )) || missing+=("$name")
  done
  [ ${#missing[@]} -eq 0 ] || fail "$file: DllCharacteristics 0x$flags lacks ${missing[*]}"
  # Without relocations the loader cannot move the image, whatever the flag says.
  grep -q 'Base Relocation Directory \[\.reloc\]' <<<"$headers" || fail "$file: no relocations (.reloc)"
  debug=$("$objdump" -h "$stage/$file" | awk '$2 ~ /^\.debug_/ { printf "%s ", $2 }')
  [ -z "$debug" ] || fail "$file: holds debug sections: $debug(expected it stripped)"
  echo "$file: DllCharacteristics 0x$flags, $(stat -c %s "$stage/$file") bytes"
done

# A second manifest (the resource script's and a linker's) is what MSVC's
# linker refuses; the loader reads only one.
for program in "${programs[@]}"; do
  file=$stage/$program
  if [ ! -f "$file" ]; then
    fail "$program is not in $stage"
    continue
  fi
  manifests=$("$objdump" -p "$file" | awk '
    /^[0-9a-f]+   Entry: ID: / { manifest = ($4 == "0x000018,") }  # a resource type; 24 is RT_MANIFEST
    manifest && /Leaf:/ { n++ }
    END { print n + 0 }')
  [ "$manifests" = 1 ] || fail "$program has $manifests manifest resources, expected 1"
  resources=$("$windres" -i "$file" -O rc 2>/dev/null) || { fail "$windres cannot read $program"; continue; }
  for expected in "\"CompanyName\", \"$publisher\"" "\"LegalCopyright\", \"Copyright 2026 $publisher\"" \
                  "\"ProductVersion\", \"$version\"" "\"OriginalFilename\", \"$program\""; do
    grep -qF "VALUE $expected" <<<"$resources" || fail "$program: its version resource lacks $expected"
  done
done

# The test variables are read by the hooked copy alone (tests/hooks): their
# names, in bytes or in UTF-16, are in no shipped file.
# shellcheck source=tests/packaging/test_variables.sh
source "$source_dir/tests/packaging/test_variables.sh" "$source_dir"
pattern="RESCUE_(KIT|TEST)_[A-Z0-9_]*|$(IFS='|'; echo "${hook_names[*]}")"
names_in() { { strings -a "$1"; strings -a -el "$1"; } | grep -oE "$pattern" | sort -u | tr '\n' ' '; }
for file in "${files[@]}"; do
  found=$(names_in "$stage/$file")
  [ -z "$found" ] || fail "$file names test variables: $found"
done
if [ "$hooked" != - ]; then
  [ -n "$(names_in "$hooked")" ] || fail "strings finds no test variable even in the hooked copy $hooked"
fi
if [ "$runner" != - ] && [ "$hooked" != - ] && [ -f "$stage/rescue-send.exe" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  head -c 300000 /dev/urandom >"$work/system.hvp"
  dry_run() { # PROGRAM [NAME=VALUE...]
    local program=$1
    shift
    timeout 60 env "$@" "$runner" "$program" --dry-run "Z:$work/system.hvp" 127.0.0.1 2>&1 | tr -d '\r'
    echo "exit ${PIPESTATUS[0]}"
  }
  reference=$(dry_run "$stage/rescue-send.exe")
  [[ $reference == *"nothing was contacted"*"exit 0" ]] || fail "the shipped dry run failed: $reference"
  for row in "${hook_rows[@]}"; do
    out=$(dry_run "$stage/rescue-send.exe" "$row")
    [ "$out" = "$reference" ] || fail "with $row the shipped rescue-send.exe's dry run changed: $out"
  done
  [ "$(dry_run "$hooked" RESCUE_KIT_FAULTS=open:13)" = "$reference" ] &&
    fail "the hooked copy ignores RESCUE_KIT_FAULTS=open:13 too: the rows above prove nothing"
  echo "rescue-send.exe ignores ${hook_names[*]}"
else
  echo "note: no wine runner or hooked copy given; the shipped files were only searched for the variables' names"
fi

# Qt's own texts (Yes, No, the file dialog) for the languages the programs
# speak: the mingw Qt has none, Debian's catalogs are staged beside them.
for catalog in translations/qtbase_de.qm; do
  magic=$(head -c 16 "$stage/$catalog" 2>/dev/null | od -An -tx1 | tr -d ' \n')
  [ "$magic" = 3cb86418caef9c95cd211cbf60a1bddd ] || fail "$catalog is not a Qt catalog in $stage"
done

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the ${#files[@]} shipped programs and DLLs are hardened and stripped; each of ${programs[*]} has one manifest"
