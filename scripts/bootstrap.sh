#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking
# Vantorel needs. Safe to run again: it only calls apt-get when something
# is missing, and then refreshes the package lists once.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-format
  # libraries the code links against
  libsqlite3-dev libturbojpeg0-dev libtesseract-dev libleptonica-dev
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev
  libsecret-1-dev libglib2.0-dev libcurl4-openssl-dev nlohmann-json3-dev
  libicu-dev libxxhash-dev
  libwayland-dev libwayland-bin wayland-protocols libspng-dev
  # the tray app
  qt6-base-dev qt6-svg-dev
  # recognition models
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-jpn
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev
  xvfb x11-xserver-utils x11-utils dbus dbus-bin gnome-keyring
  fonts-dejavu-core fonts-noto-cjk libpango1.0-dev libcairo2-dev
  chromium
  # fuzz targets (scripts/fuzz.sh): clang with libFuzzer
  clang libclang-rt-14-dev
  # the tray app under test: a tray, clicks, and the accessibility bus
  trayer xdotool python3-pyatspi at-spi2-core
  # a headless Wayland desktop for the Wayland backend's tests and benchmark
  sway foot grim pipewire pipewire-bin xdg-desktop-portal xdg-desktop-portal-wlr python3-gi
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bootstrap: these packages are missing: ${missing[*]}" >&2
    echo "bootstrap: run this script as root (or with sudo) to install them" >&2
    exit 1
  fi
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
