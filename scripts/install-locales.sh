#!/usr/bin/env bash
# Generates the glibc locales named (e.g. ja_JP.UTF-8) that are not there yet.
# wine takes a program's ANSI and OEM code pages from LANG, and its Unix side
# decodes command-line arguments and file names in that locale's character set:
# without the locale generated that is ASCII, and every other character is lost
# before the program sees it. Debian's `locales` package holds the sources;
# locale-gen builds what /etc/locale.gen lists, so each locale is listed there
# (uncommented, or added) before it runs, and a later locale-gen keeps it.
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -gt 0 ] || exit 0
scripts/install-deps.sh locales

# `locale -a` spells ja_JP.UTF-8 as ja_JP.utf8.
have() { locale -a 2>/dev/null | grep -qix "${1%%.*}.utf-\?8"; }

missing=()
for l in "$@"; do
  have "$l" || missing+=("$l")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Generating locales: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo touch /etc/locale.gen
for l in "${missing[@]}"; do
  line="$l ${l##*.}"
  if grep -qx "# *$line" /etc/locale.gen; then
    $sudo sed -i "s/^# *$line\$/$line/" /etc/locale.gen
  elif ! grep -qx "$line" /etc/locale.gen; then
    echo "$line" | $sudo tee -a /etc/locale.gen >/dev/null
  fi
done
$sudo locale-gen >/dev/null
for l in "${missing[@]}"; do
  have "$l" || { echo "install-locales: $l was not generated" >&2; exit 1; }
done
