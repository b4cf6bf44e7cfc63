#!/usr/bin/env bash
# Starts or stops a private Wayland desktop for the tests: a headless sway
# with two 1920x1080 outputs side by side (HEADLESS-1 at 0,0 and HEADLESS-2
# at 1920,0), a terminal showing known text on each, and a D-Bus session bus
# with PipeWire, xdg-desktop-portal and a screenshot backend on it.
#   wayland-fixture.sh start <state-dir> [portal]
#       portal: wlr (the real xdg-desktop-portal-wlr, the default),
#               none (no portal on the bus), refuse (a backend that declines
#               every screenshot), silent (one that never answers), late (one
#               that answers after 3 s with a file it wrote)
#   wayland-fixture.sh stop <state-dir>
#   wayland-fixture.sh stop-compositor <state-dir>
#   wayland-fixture.sh place <state-dir> <output> <x> <y>
#       moves an output to another place in the layout; sway has applied it
#       when this returns
# The compositor runs as the unprivileged user nobody (sway refuses to be
# root's); everything else runs as the caller, root, because the portal
# refuses callers of another user. Clients reach the compositor through
# WAYLAND_DISPLAY=<state-dir>/run/wayland-1 and the bus through
# unix:path=<state-dir>/bus. Nothing outside <state-dir> is changed, apart
# from the file the real portal writes and hands over (/tmp/out.png), which
# the client under test deletes.
set -euo pipefail
action=$1 state=$2 portal=${3:-wlr}
here=$(cd "$(dirname "$0")" && pwd)
user=nobody

# A process that ended but was not yet reaped by whoever inherited it
# counts as gone.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

stop_pid() {
  local file=$state/$1.pid
  [ -f "$file" ] || return 0
  local pid
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    running "$pid" || break
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$file"
}

stop_all() {
  for name in portal wlr backend pipewire sway bus; do
    stop_pid "$name"
  done
}

fail() {
  echo "wayland-fixture: $*" >&2
  for log in "$state"/*.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  stop_all
  exit 1
}

# Runs "$@" in the background with a clean environment plus the given
# variables, recording its pid in <state>/<name>.pid.
launch() {
  local name=$1
  shift
  env -i PATH=/usr/bin:/bin HOME="$state/home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$state/rootrun" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$state/bus" "$@" </dev/null >"$state/$name.log" 2>&1 &
  echo $! >"$state/$name.pid"
}

name_on_bus() {
  dbus-send --bus="unix:path=$state/bus" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}

wait_for() {
  local what=$1
  shift
  for _ in $(seq 400); do
    "$@" && return 0
    sleep 0.05
  done
  fail "$what did not come up"
}

start_compositor() {
  mkdir -p "$state/run" "$state/home"
  chown "$user:" "$state/run" "$state/home"
  chmod 700 "$state/run"
  local term="foot --hold -o font=monospace:size=44 -o colors.background=ffffff -o colors.foreground=000000"
  printf 'LEFT PELICAN\nORCHARD LANTERN\n' >"$state/left.txt"
  printf 'RIGHT WALRUS\nHARBOUR COMPASS\n' >"$state/right.txt"
  chmod 644 "$state/left.txt" "$state/right.txt"
  cat >"$state/sway.conf" <<EOF
xwayland disable
output HEADLESS-1 resolution 1920x1080 position 0 0
output HEADLESS-2 resolution 1920x1080 position 1920 0
workspace 1 output HEADLESS-1
workspace 2 output HEADLESS-2
assign [app_id="left"] workspace 1
assign [app_id="right"] workspace 2
default_border none
exec $term --app-id=left cat $state/left.txt
exec $term --app-id=right cat $state/right.txt
EOF
  chmod 644 "$state/sway.conf"
  env -i PATH=/usr/bin:/bin HOME="$state/home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$state/run" \
    WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=2 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups sway -c "$state/sway.conf" \
    </dev/null >"$state/sway.log" 2>&1 &
  echo $! >"$state/sway.pid"
  wait_for "sway" test -S "$state/run/wayland-1"
  # Both terminals have drawn once they are mapped on their outputs.
  wait_for "the terminals" sh -c "SWAYSOCK=\$(ls '$state'/run/sway-ipc.*.sock 2>/dev/null | head -n1) \
    && [ -n \"\$SWAYSOCK\" ] && swaymsg -s \"\$SWAYSOCK\" -t get_tree 2>/dev/null | grep -c '\"app_id\": \"\\(left\\|right\\)\"' | grep -qx 2"
}

start_portal() {
  local portals=$state/portals
  mkdir -p "$portals"
  # Without an Access backend the portal does not offer Screenshot at all;
  # for a caller outside a sandbox it is never asked.
  cat >"$portals/vantoreltest.portal" <<EOF
[portal]
DBusName=org.freedesktop.impl.portal.desktop.vantoreltest
Interfaces=org.freedesktop.impl.portal.Access;$([ "$portal" = wlr ] || echo org.freedesktop.impl.portal.Screenshot\;)
UseIn=sway;
EOF
  local screenshot_mode=$portal
  [ "$portal" = wlr ] && screenshot_mode=none
  launch backend /usr/bin/python3 "$here/portal-backend.py" "$screenshot_mode" "$state/late.png"
  wait_for "the portal backend" name_on_bus org.freedesktop.impl.portal.desktop.vantoreltest
  if [ "$portal" = wlr ]; then
    cp /usr/share/xdg-desktop-portal/portals/wlr.portal "$portals/"
    launch pipewire pipewire
    wait_for "pipewire" test -S "$state/rootrun/pipewire-0"
    launch wlr XDG_CURRENT_DESKTOP=sway WAYLAND_DISPLAY="$state/run/wayland-1" /usr/libexec/xdg-desktop-portal-wlr
    wait_for "xdg-desktop-portal-wlr" name_on_bus org.freedesktop.impl.portal.desktop.wlr
  fi
  launch portal XDG_CURRENT_DESKTOP=sway XDG_DESKTOP_PORTAL_DIR="$portals" /usr/libexec/xdg-desktop-portal
  wait_for "xdg-desktop-portal" name_on_bus org.freedesktop.portal.Desktop
}

case "$action" in
start)
  stop_all
  rm -rf "$state"
  mkdir -p "$state/rootrun" "$state/home"
  chmod 700 "$state/rootrun"
  # The compositor's user must pass through to its own folders.
  chmod 711 "$state" "$(dirname "$state")"
  cat >"$state/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$state/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="root"/>
    <allow user="$user"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$state/bus.conf" --fork --nopidfile --print-pid=3 3>"$state/bus.pid"
  start_compositor
  [ "$portal" = none ] || start_portal
  ;;
stop)
  stop_all
  ;;
stop-compositor)
  stop_pid sway
  ;;
place)
  swaymsg -s "$(ls "$state"/run/sway-ipc.*.sock | head -n1)" output "$3" position "$4" "$5" >/dev/null
  ;;
*)
  echo "usage: $0 start|stop|stop-compositor <state-dir> [wlr|none|refuse|silent|late]" >&2
  exit 2
  ;;
esac
