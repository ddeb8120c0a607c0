#!/usr/bin/env bash
# Installs what building and running the application needs (not the test suite's packages),
# builds the application and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZEVEZAZI_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh" app
# A build folder configured here leaves the tests and benchmarks out: their packages are not installed.
# It compiles the libraries in batches of files as the test command's does, so that the program
# built here is compiled as the one the suite checks (a file compiled alone can miss an include
# its batch supplies, or meet another optimiser's warnings).
export ZEVEZAZI_UNITY_LIBRARIES="${ZEVEZAZI_UNITY_LIBRARIES:-ON}"
ZEVEZAZI_APP_ONLY=1 "$root/scripts/build.sh" zevezazi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No graphical session found (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "Start ZeveZazi from a desktop session: $build/zevezazi" >&2
  exit 1
fi
exec "$build/zevezazi" "$@"
