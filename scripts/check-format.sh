#!/usr/bin/env bash
# Fails when clang-format (the project's .clang-format) would change any tracked C or C++ file.
# Prints the files and the first lines of the change it wants.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 2; }
bad=()
while IFS= read -r -d '' f; do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    bad+=("$f")
  fi
done < <(git ls-files -z -- '*.c' '*.cpp' '*.h' '*.hpp')
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-format: ${#bad[@]} file(s) are not formatted; run clang-format -i on them:" >&2
  for f in "${bad[@]}"; do
    echo "  $f" >&2
    diff -u "$f" <(clang-format "$f") | sed -n '3,12p' >&2 || true
  done
  exit 1
fi
echo "check-format: all C and C++ files are formatted"
