#!/usr/bin/env bash
# Fails when a C++ file differs from .clang-format, naming the files; run
# `scripts/check-format.sh --fix` to rewrite them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=clang-format-14
command -v "$fmt" >/dev/null || fmt=clang-format

if [ "${1:-}" = "--fix" ]; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 "$fmt" -i
  exit 0
fi

bad=()
while IFS= read -r -d '' f; do
  "$fmt" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files -z '*.cpp' '*.h')
if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted to .clang-format (scripts/check-format.sh --fix rewrites them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "format: all C++ files match .clang-format"
