#!/bin/sh
# Runs a test program on the fixture's Xvfb (see xvfb-fixture.sh), whose
# display number is known only once the fixture has started.
#   with-fixture-display.sh <state-dir> <program> [arguments...]
set -eu
file="$1/xvfb.display"
shift
if [ ! -s "$file" ]; then
  echo "The test Xvfb is not running: $file is missing (did fixture.xvfb.start fail?)" >&2
  exit 1
fi
DISPLAY=":$(cat "$file")"
export DISPLAY
exec "$@"
