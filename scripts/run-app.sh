#!/usr/bin/env bash
# Installs what is needed, builds the application and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZEVEZAZI_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" zevezazi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No graphical session found (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "Start ZeveZazi from a desktop session, or under Xvfb: xvfb-run $build/zevezazi" >&2
  exit 1
fi
exec "$build/zevezazi" "$@"
