#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent and non-interactive; returns at once when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev
  libicu-dev nlohmann-json3-dev libssl-dev libsystemd-dev libcurl4-openssl-dev
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins qt6-webengine-dev libgl-dev
  fonts-noto-core fonts-noto-cjk
  libsecret-1-dev gnome-keyring libsecret-tools dbus dbus-daemon dbus-bin libglib2.0-dev libglib2.0-bin python3-dbus python3-gi
  python3-dbusmock
  libx11-dev libxcb1-dev libxcb-keysyms1-dev xdotool
  openbox xcompmgr xclip x11-utils
  libtesseract-dev libleptonica-dev tesseract-ocr-eng fonts-dejavu-core
  xvfb xauth desktop-file-utils libgl1-mesa-dri
  python3 openssl ca-certificates xdg-utils chromium
  dovecot-imapd isync python3-aiosmtpd nginx-light wrk
  libzip-dev zsh poppler-utils bubblewrap
  clang-14 libclang-rt-14-dev
)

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
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
