#!/usr/bin/env bash
# Fails when a C++ file differs from .clang-format, naming the files; run
# `scripts/check-format.sh --fix` to rewrite them in place. The files are
# checked JOBS at a time (all processors when JOBS is not set).
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=clang-format-14
command -v "$fmt" >/dev/null || fmt=clang-format
jobs=${JOBS:-$(nproc)}

if [ "${1:-}" = "--fix" ]; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 -r -P "$jobs" -n 16 "$fmt" -i
  exit 0
fi

# Each batch names its files that differ; the names are sorted so that the
# report reads the same whatever order the batches finish in.
bad=$(git ls-files -z '*.cpp' '*.h' |
  xargs -0 -r -P "$jobs" -n 16 sh -c 'for f; do "$0" --dry-run --Werror "$f" >/dev/null 2>&1 || printf "%s\n" "$f"; done' "$fmt" |
  sort)
if [ -n "$bad" ]; then
  echo "Not formatted to .clang-format (scripts/check-format.sh --fix rewrites them):"
  printf '  %s\n' $bad
  exit 1
fi
echo "format: all C++ files match .clang-format"
