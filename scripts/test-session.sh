#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with its own GNOME Keyring, unlocked with a
# throw-away password. The keyring's files and the session's runtime folder live in a temporary
# folder that is removed at exit, so tests never see or touch the user's real keyring.
#
#   scripts/test-session.sh [--new] command [argument...]
#
# Inside such a session the command simply runs in it. --new always starts a session of its own,
# for a test that locks or restarts the keyring and must not disturb tests running beside it.
# The command sees ZEVEZAZI_TEST_SESSION (the temporary folder; tests that write to the keyring
# require it, so they never run against a desktop session's keyring) and
# ZEVEZAZI_TEST_KEYRING_PASSWORD (the throw-away password, for tests that restart the daemon).
set -euo pipefail

fresh=0
if [ "${1:-}" = "--new" ]; then
  fresh=1
  shift
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--new] command [argument...]" >&2
  exit 2
fi

if [ "$fresh" = 0 ] && [ -n "${ZEVEZAZI_TEST_SESSION:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec "$@"
fi

for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool is missing (Debian packages dbus-daemon, dbus-bin and gnome-keyring)" >&2
    exit 127
  fi
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/zevezazi-session.XXXXXX")
trap 'rm -rf "$dir"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -m 700 "$dir/data" "$dir/runtime"

export ZEVEZAZI_TEST_SESSION="$dir"
export XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/runtime"
ZEVEZAZI_TEST_KEYRING_PASSWORD=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export ZEVEZAZI_TEST_KEYRING_PASSWORD
# Whatever keyring the caller's desktop runs must not be reachable from inside.
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

# The bus and the keyring daemon run without a display: an unlock prompt (a test that locks the
# keyring) is then dismissed at once instead of opening a dialog on the user's screen and waiting.
# The command gets the display back.
export ZEVEZAZI_SAVED_DISPLAY="${DISPLAY-}" ZEVEZAZI_SAVED_WAYLAND_DISPLAY="${WAYLAND_DISPLAY-}"
unset DISPLAY WAYLAND_DISPLAY

# The daemon keeps running until the session's bus goes away; its output (the environment lines it
# prints) is of no use here. dbus-daemon may warn that it cannot raise its descriptor limit: harmless.
status=0
# shellcheck disable=SC2016 # the inner shell expands these itself
dbus-run-session -- sh -c '
  printf %s "$ZEVEZAZI_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || {
    echo "test-session.sh: gnome-keyring-daemon did not start" >&2
    exit 1
  }
  # The daemon reports itself started before it owns its bus name; a client that came first would
  # have the bus activate a second daemon beside it.
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
      echo "test-session.sh: gnome-keyring-daemon did not take the name org.freedesktop.secrets" >&2
      exit 1
    fi
    sleep 0.05
  done
  [ -n "$ZEVEZAZI_SAVED_DISPLAY" ] && export DISPLAY="$ZEVEZAZI_SAVED_DISPLAY"
  [ -n "$ZEVEZAZI_SAVED_WAYLAND_DISPLAY" ] && export WAYLAND_DISPLAY="$ZEVEZAZI_SAVED_WAYLAND_DISPLAY"
  unset ZEVEZAZI_SAVED_DISPLAY ZEVEZAZI_SAVED_WAYLAND_DISPLAY
  exec "$@"' sh "$@" || status=$?
exit "$status"
