#!/usr/bin/env bash
# Checks the staged Windows folder, the files the zip and the installer ship,
# from their PE headers: every program and DLL allows address-space
# randomisation (with the relocations it needs), high-entropy 64-bit addresses
# and data-execution prevention; none carries a .debug_* section (debug
# information is no part of a download); each of our programs carries exactly
# one manifest resource and a version resource naming its maker and copyright,
# which Explorer's properties and a signing prompt show.
#
# usage: check_windows_programs.sh STAGE_DIR OBJDUMP WINDRES PUBLISHER VERSION PROGRAM...
set -uo pipefail

stage=$1 objdump=$2 windres=$3 publisher=$4 version=$5
shift 5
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
