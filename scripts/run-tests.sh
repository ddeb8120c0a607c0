#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZEVEZAZI_BUILD_DIR:-$root/build}"
jobs="${ZEVEZAZI_JOBS:-$(nproc)}"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

cd "$build"
ctest --output-on-failure --parallel "$jobs" "$@"
