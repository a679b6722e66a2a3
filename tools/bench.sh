#!/usr/bin/env bash
# Runs every benchmark executable of a release build.
set -euo pipefail
build=${1:-build/release}
shopt -s nullglob
benches=("$build"/bench/*)
[ ${#benches[@]} -gt 0 ] || { echo "no benchmarks built"; exit 0; }
for b in "${benches[@]}"; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
