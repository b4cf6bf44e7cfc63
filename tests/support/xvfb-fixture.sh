#!/usr/bin/env bash
# Starts or stops a private Xvfb with two side-by-side 1920x1080 monitors,
# LEFT (primary) and RIGHT, for the tests that need a real X server.
#   xvfb-fixture.sh start <state-dir>
#   xvfb-fixture.sh stop  <state-dir>
# The server takes a free display number itself (-displayfd), so that suites
# of several build folders, or a suite beside a benchmark, never meet on one
# display; the number it took is kept in <state-dir>/xvfb.display, where
# with-fixture-display.sh reads it for each test.
set -euo pipefail
action=$1 state=$2
pidfile="$state/xvfb.pid"
displayfile="$state/xvfb.display"

stop() {
  if [ -f "$pidfile" ]; then
    local pid
    pid=$(cat "$pidfile")
    # The number may belong to another program by now if the server died.
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -f "$pidfile"
  fi
  rm -f "$displayfile"
}

case "$action" in
start)
  mkdir -p "$state"
  stop
  # Xvfb writes the number it took to the pipe once it accepts connections.
  ready="$state/xvfb.ready"
  rm -f "$ready"
  mkfifo "$ready"
  Xvfb -displayfd 3 -screen 0 3840x1080x24 -nolisten tcp -noreset 3>"$ready" >"$state/xvfb.log" 2>&1 &
  echo $! >"$pidfile"
  num=
  read -r -t 20 num <"$ready" || true
  rm -f "$ready"
  if ! [[ "$num" =~ ^[0-9]+$ ]]; then
    echo "Xvfb did not start:" >&2
    cat "$state/xvfb.log" >&2
    stop
    exit 1
  fi
  DISPLAY=":$num" xrandr --setmonitor LEFT 1920/508x1080/286+0+0 screen
  DISPLAY=":$num" xrandr --setmonitor RIGHT 1920/508x1080/286+1920+0 none
  DISPLAY=":$num" xrandr --listmonitors
  # Written last: a test finds a number only once its monitors are in place.
  echo "$num" >"$displayfile"
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start|stop <state-dir>" >&2
  exit 2
  ;;
esac
