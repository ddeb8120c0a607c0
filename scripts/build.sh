#!/usr/bin/env bash
# Configures and builds the project into ${ZEVEZAZI_BUILD_DIR:-build}. Extra arguments name targets.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZEVEZAZI_BUILD_DIR:-$root/build}"
jobs="${ZEVEZAZI_JOBS:-$(nproc)}"

# ZEVEZAZI_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (use a build folder of its own); OFF turns them off again in that folder.
if [ ! -f "$build/CMakeCache.txt" ] || [ -n "${ZEVEZAZI_SANITIZE:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${ZEVEZAZI_SANITIZE:+-DZEVEZAZI_SANITIZE="$ZEVEZAZI_SANITIZE"}
fi
if [ $# -gt 0 ]; then
  cmake --build "$build" --parallel "$jobs" --target "$@"
else
  cmake --build "$build" --parallel "$jobs"
fi
