#!/usr/bin/env bash
# Stands in for a signing command (SIGN_COMMAND) in the build of the
# distribution that windows_signing checks: it notes each file it is given, one
# line per call, and appends a mark to it in place, as a signature makes a file
# longer. A loader ignores bytes after the image, so the programs still run.
#
# usage: sign_stand_in.sh LOG FILE
set -euo pipefail
log=$1 file=$2
if [ ! -f "$file" ]; then
  echo "sign_stand_in.sh: no file $file" >&2
  exit 1
fi
printf '%s\n' "$file" >>"$log"
printf 'RESCUE-STAND-IN-SIGNATURE\n' >>"$file"
