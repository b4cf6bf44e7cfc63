#!/usr/bin/env bash
# Starts or stops a private Xvfb with two side-by-side 1920x1080 monitors,
# LEFT (primary) and RIGHT, for the tests that need a real X server.
#   xvfb-fixture.sh start <display-number> <state-dir>
#   xvfb-fixture.sh stop  <display-number> <state-dir>
set -euo pipefail
action=$1 num=$2 state=$3
pidfile="$state/xvfb-$num.pid"

stop() {
  if [ -f "$pidfile" ]; then
    kill "$(cat "$pidfile")" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$(cat "$pidfile")" 2>/dev/null || break; sleep 0.1; done
    rm -f "$pidfile"
  fi
}

case "$action" in
start)
  mkdir -p "$state"
  stop
  # A server left behind by an interrupted run would hold the display.
  if [ -e "/tmp/.X11-unix/X$num" ] && ! xdpyinfo -display ":$num" >/dev/null 2>&1; then
    rm -f "/tmp/.X11-unix/X$num" "/tmp/.X$num-lock"
  fi
  Xvfb ":$num" -screen 0 3840x1080x24 -nolisten tcp -noreset >"$state/xvfb-$num.log" 2>&1 &
  echo $! >"$pidfile"
  for _ in $(seq 100); do
    xdpyinfo -display ":$num" >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdpyinfo -display ":$num" >/dev/null
  DISPLAY=":$num" xrandr --setmonitor LEFT 1920/508x1080/286+0+0 screen
  DISPLAY=":$num" xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none


  DISPLAY=":$num" xrandr --listmonitors
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start|stop <display-number> <state-dir>" >&2
  exit 2
  ;;
esac
