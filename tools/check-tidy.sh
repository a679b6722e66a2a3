#!/usr/bin/env bash
# Runs the clang-tidy checks of .clang-tidy over the programs' and the platform's sources (not
# tests or benchmarks) and fails naming every finding. Needs a configured build folder for its
# compile commands (default build/test). Compile errors that clang raises on code GCC accepts
# (libstdc++ containers of a type still incomplete) are not findings and are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
tidy=$(command -v clang-tidy-16 || command -v clang-tidy || true)
[ -n "$tidy" ] || { echo "check-tidy: clang-tidy is not installed" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "check-tidy: no $build/compile_commands.json (configure first)" >&2; exit 1; }
findings=$(git ls-files -z '*.cpp' ':!:**/tests/**' ':!:**/testing/**' ':!:bench/**' |
  xargs -0 -P "$(nproc)" -n 4 "$tidy" -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option 2>/dev/null |
  grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error): .*\[(bugprone|performance|clang-analyzer)-[a-z0-9.-]+\]$' |
  sed "s|^$PWD/||" | sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings" | sed 's/^/check-tidy: /'
  exit 1
fi
