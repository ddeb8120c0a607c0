#!/usr/bin/env bash
# Configures and builds the project into ${ZEVEZAZI_BUILD_DIR:-build}. Extra arguments name targets.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZEVEZAZI_BUILD_DIR:-$root/build}"
jobs="${ZEVEZAZI_JOBS:-$(nproc)}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if [ $# -gt 0 ]; then
  cmake --build "$build" --parallel "$jobs" --target "$@"
else
  cmake --build "$build" --parallel "$jobs"
fi
