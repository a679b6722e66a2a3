#!/usr/bin/env bash
# Fails naming every tracked C++ file that clang-format would change (.clang-format at the top).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }
bad=0
while IFS= read -r -d '' f; do
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then
    echo "check-format: $f is not formatted (run: clang-format -i $f)"
    bad=1
  fi
done < <(git ls-files -z '*.cpp' '*.h' '*.c')
exit $bad
