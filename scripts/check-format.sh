#!/usr/bin/env bash
# Fails when a C++ file of the project is not formatted as .clang-format says, and names it.
# Every tracked file is checked (a few seconds); `--fix` rewrites them instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# The style was settled with Debian 12's clang-format 14; another version may wrap some lines
# differently, so the 14 is preferred wherever it is installed.
tool=clang-format
command -v clang-format-14 >/dev/null && tool=clang-format-14
if [ "${1:-}" = --fix ]; then
  git ls-files -z '*.h' '*.cpp' | xargs -0 -P "$(nproc)" -n 32 "$tool" -i
  exit 0
fi
bad=$(git ls-files -z '*.h' '*.cpp' | xargs -0 -P "$(nproc)" -n 32 "$tool" --dry-run 2>&1 \
  | grep -oE '^[^:]+\.(h|cpp):[0-9]+:[0-9]+: (warning|error)' | cut -d: -f1 | sort -u || true)
if [ -n "$bad" ]; then
  echo "These files are not formatted as .clang-format says (scripts/check-format.sh --fix formats them):" >&2
  echo "$bad" | sed 's/^/  /' >&2
  exit 1
fi
