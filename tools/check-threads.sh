#!/usr/bin/env bash
# Fails naming every thread started as a bare std::thread or std::jthread outside
# platform/queues: threads start through DQStartThread, which names them and blocks
# asynchronous signals. Tests and benchmarks (bare baselines) may start raw threads.
set -euo pipefail
cd "$(dirname "$0")/.."
found=$(git ls-files -z '*.cpp' '*.h' '*.c' ':!:platform/queues/**' ':!:**/tests/**' ':!:**/testing/**' ':!:bench/**' |
  xargs -0 grep -nP '\bstd::j?thread\s*(\w+\s*)?[({]' || true)
if [ -n "$found" ]; then
  echo "$found" | sed 's/^/check-threads: bare thread start (use DQStartThread): /'
  exit 1
fi
