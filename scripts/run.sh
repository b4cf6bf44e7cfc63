#!/usr/bin/env bash
# Installs what is missing, builds and installs Vantorel, then starts the tray
# app in the current desktop session; the app registers the capture service
# as a login item and starts it. Quit in the panel (or Ctrl+C here) ends the
# app only.
set -euo pipefail
cd "$(dirname "$0")/.."

# The tray app is built for X11; in a Wayland session it runs through the
# compositor's Xwayland (the capture service reads the screen through the
# desktop portal there).
if [ -z "${DISPLAY:-}" ]; then
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Vantorel's tray app runs through Xwayland, and this Wayland session has no X display (DISPLAY is not set)." >&2
    echo "Turn Xwayland on in your compositor (sway: remove \"xwayland disable\" from its configuration), log in again and run this command again." >&2
  else
    echo "Vantorel needs a desktop session, and there is none here: no X display (DISPLAY is not set)." >&2
    echo "Run this command from a terminal inside your desktop session." >&2
  fi
  exit 1
fi

bash scripts/bootstrap.sh
prefix=/usr/local
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build/release -j "$(nproc)"
cmake --install build/release >/dev/null

data_folder="${XDG_DATA_HOME:-$HOME/.local/share}/org.vantorel.Vantorel"
autostart="${XDG_CONFIG_HOME:-$HOME/.config}/autostart/org.vantorel.Vantorel.CaptureService.desktop"
echo "Starting Vantorel: click its tray icon to search. Captures go to $data_folder"
echo "(captures.sqlite and the captures/ image folder)."
echo "Quit in the panel (or Ctrl+C) ends the app; the capture service keeps running. Stop it with:"
echo "  pkill -u \"\$USER\" -x VantorelCaptureService"
echo "and add the line Hidden=true to $autostart"
echo "(what your desktop's startup-applications settings write when you switch it off) to keep it from starting again."
exec "$prefix/bin/Vantorel"
