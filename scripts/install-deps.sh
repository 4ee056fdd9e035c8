#!/usr/bin/env bash
# Installs the Debian packages Orvane needs to build, test and run.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed once, only when something is missing. Packages named as arguments
# are installed beside them (for example the fuzzing's compiler).
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libqt6sql6-sqlite  # the show recording's database driver
  qcoro-qt6-dev
  libserialport-dev libserialport0
  nlohmann-json3-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  fonts-noto-mono
  fonts-droid-fallback  # full-width "＆" of the "GR ＆ CH" column header (U+FF06) on Linux
  fonts-symbola   # the "⦿" selection mark of popup menus (U+29BF) has no glyph in the other fonts
  xvfb xauth
  faketime  # the end-to-end test of a start with the clock set ahead
  desktop-file-utils appstream  # validators of the desktop entry and metadata (package test)
)
PACKAGES+=("$@")

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
