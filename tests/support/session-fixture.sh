#!/usr/bin/env bash
# Starts or stops a private D-Bus session bus with an unlocked
# gnome-keyring Secret Service on it, for the tests that talk to the
# Secret Service or the notification service.
#   session-fixture.sh start <state-dir> [bus-only]
#       the bus listens on <state-dir>/bus; "bus-only" starts no keyring
#       (a session where no Secret Service answers)
#   session-fixture.sh stop  <state-dir>
set -euo pipefail
action=$1 state=$2 mode=${3:-keyring}

# The keyring daemon ends by itself when its bus goes away.
stop() {
  if [ -f "$state/dbus.pid" ]; then
    kill "$(cat "$state/dbus.pid")" 2>/dev/null || true
    rm -f "$state/dbus.pid"
  fi
}

case "$action" in
start)
  stop
  rm -rf "$state"
  mkdir -p "$state/home" "$state/runtime"
  chmod 700 "$state/runtime"
  dbus-daemon --session --fork --nopidfile --print-pid=3 --address="unix:path=$state/bus" 3>"$state/dbus.pid"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$state/bus"
  [ "$mode" = bus-only ] && exit 0
  # The keyring must not reach the X server: its password prompt would
  # open there and wait for ever.
  unset DISPLAY WAYLAND_DISPLAY
  export HOME="$state/home" XDG_RUNTIME_DIR="$state/runtime"
  printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  keyring_up() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true
  }
  for _ in $(seq 50); do
    keyring_up && break
    sleep 0.1
  done
  if ! keyring_up; then
    echo "session-fixture: the keyring did not come up on the private bus" >&2
    stop
    exit 1
  fi
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start|stop <state-dir>" >&2
  exit 2
  ;;
esac
