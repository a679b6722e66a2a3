#!/usr/bin/env bash
# Runs every benchmark program of a release build: the programs zovida_benchmark made, whose
# names end in "_bench" (build/release/bench holds CMake's folders and kz_chart_provider_pngs,
# which draws charts to look at and measures nothing).
set -euo pipefail
build=${1:-build/release}
shopt -s nullglob
benches=("$build"/bench/*_bench)
[ ${#benches[@]} -gt 0 ] || { echo "no benchmarks built"; exit 0; }
for b in "${benches[@]}"; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
