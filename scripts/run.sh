#!/usr/bin/env bash
# Installs what is missing, builds, installs and starts Vantorel for the
# current user's desktop session.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Vantorel needs a desktop session: no X display (DISPLAY) or Wayland display is set." >&2
  echo "Run this from a terminal inside your desktop session." >&2
  exit 1
fi

bash scripts/bootstrap.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
echo "Vantorel is built in build/release; the capture service is not available yet." >&2
