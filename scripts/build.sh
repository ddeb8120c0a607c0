#!/usr/bin/env bash
# Configures and builds the project into ${ZEVEZAZI_BUILD_DIR:-build}. Extra arguments name targets.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZEVEZAZI_BUILD_DIR:-$root/build}"
jobs="${ZEVEZAZI_JOBS:-$(nproc)}"

# ZEVEZAZI_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (use a build folder of its own); OFF turns them off again in that folder.
# ZEVEZAZI_DEBUG_INFO=OFF configures a new build folder without debug information (the test command
# does, it builds faster); ON gives it back.
# ZEVEZAZI_UNITY_LIBRARIES=ON configures a new build folder that compiles the libraries in batches of
# files (the test command does: less compiling in all, but touching one file recompiles its batch).
# ZEVEZAZI_APP_ONLY=1 configures a new build folder without the tests and benchmarks (scripts/run-app.sh,
# whose packages do not include theirs); a folder configured so gets them back on the next build
# without it.
suites=ON
if [ "${ZEVEZAZI_APP_ONLY:-}" = 1 ]; then
  suites=OFF
fi
if [ ! -f "$build/CMakeCache.txt" ] || [ -n "${ZEVEZAZI_SANITIZE:-}" ] \
  || { [ "$suites" = ON ] && grep -q '^ZEVEZAZI_BUILD_TESTS:BOOL=OFF$' "$build/CMakeCache.txt"; }; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEVEZAZI_BUILD_TESTS="$suites" -DZEVEZAZI_BUILD_BENCHMARKS="$suites" \
    ${ZEVEZAZI_SANITIZE:+-DZEVEZAZI_SANITIZE="$ZEVEZAZI_SANITIZE"} \
    ${ZEVEZAZI_DEBUG_INFO:+-DZEVEZAZI_DEBUG_INFO="$ZEVEZAZI_DEBUG_INFO"} \
    ${ZEVEZAZI_UNITY_LIBRARIES:+-DZEVEZAZI_UNITY_LIBRARIES="$ZEVEZAZI_UNITY_LIBRARIES"} \
    -DZEVEZAZI_WERROR=ON
elif ! grep -q '^ZEVEZAZI_WERROR:BOOL=ON$' "$build/CMakeCache.txt"; then
  # Warnings are errors in every build this script makes, also in a folder configured by hand.
  cmake -S "$root" -B "$build" -DZEVEZAZI_WERROR=ON
fi
if [ $# -gt 0 ]; then
  cmake --build "$build" --parallel "$jobs" --target "$@"
else
  cmake --build "$build" --parallel "$jobs"
fi
