#!/usr/bin/env bash
# Copies the Phosphor icons the interface uses, with their licence, from the npm package
# @phosphor-icons/core into Sources/ReruVaz/Design/Icons. Run by hand after adding a name below
# (and its row in ZirnSymbols.cpp); builds use the copied files and need no network.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
version=2.1.1
names=(
  x-circle-fill check-circle-fill warning-fill tag-fill clock-counter-clockwise file-magnifying-glass
  arrow-clockwise copy folder trash check globe chats-circle compass bug-fill sparkle lightbulb-fill chats-fill
  circle-dashed gauge caret-right caret-down qr-code key-fill warning-octagon-fill cpu lightning-fill desktop
  shield-check-fill seal-check-fill info stack-fill arrows-clockwise magnifying-glass x circle hard-drives memory sun-fill
  crosshair chart-bar picture-in-picture thermometer squares-four-fill images clipboard plus-circle
  app-window archive-fill arrow-bend-double-up-left-fill arrow-circle-down-fill brain calendar-dots chart-pie-fill clock-fill command crown-fill envelope-fill envelope-open-fill envelope-simple envelope-simple-fill export eye-fill gear-six-fill list-dashes moon-stars-fill note-pencil puzzle-piece-fill speaker-slash-fill tray-arrow-down tray-arrow-down-fill user-plus
  archive briefcase-fill cube-fill envelope-open file-text-fill flag-fill flame-fill money-fill paper-plane-tilt-fill plus-circle-fill receipt-fill shield-warning-fill star star-fill trash-fill tray-fill
  at buildings-fill caret-up-down cloud-fill funnel-fill gear-fill info-fill lock-fill plus shield-fill sliders-horizontal text-aa users-fill
  address-book-fill crown hand-palm-fill table x-circle
  link list-bullets list-numbers quotes code plus-square
  user-circle-fill newspaper-fill credit-card-fill bell-ringing-fill book-open-fill list-checks list-checks-fill
  pencil-simple arrow-circle-up-fill rows folder-fill hand-palm star-half
  bell-ringing brackets-curly broadcast copy-fill cursor-click file-arrow-down-fill folder-plus globe-hemisphere-east-fill hammer-fill lock-open magic-wand network package-fill paper-plane-tilt play-fill sparkle-fill stop-fill terminal
  arrow-u-up-left
  identification-card-fill
  bell-slash-fill
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "@phosphor-icons/core@$version" >/dev/null && tar xzf phosphor-icons-core-$version.tgz)
out="$root/Sources/ReruVaz/Design/Icons"
mkdir -p "$out"
cp "$work/package/LICENSE" "$out/LICENSE"
for name in "${names[@]}"; do
  case "$name" in
    *-fill) weight=fill ;;
    *) weight=regular ;;
  esac
  cp "$work/package/assets/$weight/$name.svg" "$out/$name.svg"
done
echo "Copied ${#names[@]} icons of @phosphor-icons/core $version into $out"
