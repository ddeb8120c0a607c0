#!/usr/bin/env bash
# Installs the Debian packages of one of two sets, the one place where they are listed:
#
#   install-deps.sh app    building and running the application (scripts/run-app.sh)
#   install-deps.sh test   the above, and what the tests, the test peers (Dovecot, nginx, an SMTP
#                          server, Chromium, a keyring, a private desktop) and the fuzzing need
#                          (scripts/run-tests.sh; the default)
#
# Idempotent and non-interactive; returns at once when everything is present. Debian starts the
# services of packages it installs (Dovecot for the system's users, nginx on port 80): the test
# suite runs its own copies on loopback, so while installing, a temporary policy-rc.d holds every
# service start off, and the peers' services this install brings are left disabled.
set -euo pipefail

set_name="${1:-test}"

# Building the application.
build=(
  build-essential cmake ninja-build ccache pkg-config lld
  libicu-dev nlohmann-json3-dev libssl-dev libsystemd-dev libcurl4-openssl-dev
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins qt6-webengine-dev libgl-dev
  libsecret-1-dev libglib2.0-dev libx11-dev libxcb1-dev libxcb-keysyms1-dev
  libtesseract-dev libleptonica-dev libzip-dev libfontconfig-dev libseccomp-dev
)
# Running it: fonts, text recognition data, the top-level domains a link's text is read against,
# a keyring for the account secrets, the desktop's link and file handlers, and the interpreters and
# confinement of plugins (bubblewrap, and pasta from passt for the network of the plugins that ask
# for it).
run=(
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core tesseract-ocr-eng qt6-translations-l10n
  publicsuffix
  dbus gnome-keyring ca-certificates xdg-utils desktop-file-utils libgl1-mesa-dri
  python3 zsh bubblewrap passt libseccomp2
)
# The tests, their peers and the benchmarks.
test=(
  git libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev
  libsecret-tools dbus-daemon dbus-bin libglib2.0-bin python3-dbus python3-gi python3-dbusmock
  xvfb xauth openbox xcompmgr xclip x11-utils xdotool trayer
  at-spi2-core python3-pyatspi gir1.2-gtk-3.0
  openssl chromium dovecot-imapd isync python3-aiosmtpd nginx-light wrk poppler-utils
  libgmime-3.0-dev maildir-utils libcmark-dev
  clang-14 libclang-rt-14-dev clang-format-14
)
# Services that test peers bring along and that must never run as system services.
peer_services=(dovecot nginx)

case "$set_name" in
  app) packages=("${build[@]}" "${run[@]}") ;;
  test) packages=("${build[@]}" "${run[@]}" "${test[@]}") ;;
  *)
    echo "usage: $0 [app|test]" >&2
    exit 2
    ;;
esac

# Plugins run under Node.js; Debian's package only where no node is on the machine already.
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

# invoke-rc.d and deb-systemd-invoke ask /usr/sbin/policy-rc.d before starting a service; 101
# means "not allowed". One that is there already is the machine's own policy and stays as it is.
policy=/usr/sbin/policy-rc.d
policy_text='#!/bin/sh
# Written by ZeveZazi scripts/install-deps.sh while it installs packages; removed afterwards.
exit 101'
remove_policy() {
  if [ "$(cat "$policy" 2>/dev/null)" = "$policy_text" ]; then
    "${sudo_cmd[@]}" rm -f "$policy"
  fi
}
if [ ! -e "$policy" ]; then
  trap remove_policy EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  printf '%s\n' "$policy_text" | "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
fi

# The peers' services that this install brings in for the first time (a machine's own Dovecot or
# nginx is left as it is).
new_services=()
for service in "${peer_services[@]}"; do
  if [ ! -e "/lib/systemd/system/$service.service" ]; then
    new_services+=("$service")
  fi
done

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

# The policy only held the start back; Debian also enabled the services for the next boot.
if command -v systemctl >/dev/null 2>&1; then
  for service in "${new_services[@]}"; do
    if [ -e "/lib/systemd/system/$service.service" ]; then
      echo "Disabling the system service $service: the tests start their own"
      "${sudo_cmd[@]}" systemctl disable --quiet "$service" 2>/dev/null || true
    fi
  done
fi
