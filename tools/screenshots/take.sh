#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the screenshots of docs/screens/ from the real windows on Xvfb with the
# demo pass (the summer pass over Europe that tools/demo.sh simulates).
# Needs a build (default: build/release), Xvfb and a window manager
# (apt-get install xvfb xauth openbox).
# Usage: tools/screenshots/take.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/release}
# A fixed folder, so the paths in the pictures read the same every time.
work=/tmp/kestrava-demo
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
"$build/bin/kestrava-simulate" --tle "$here/data/sample/keps-summer/weather.txt" --europe \
  --lines 2000 --out "$work/pass" > /dev/null
# A second pass west of it, 100 minutes later, for the mosaic.
"$build/bin/kestrava-simulate" --tle "$here/data/sample/keps-summer/weather.txt" --over 50,-12 \
  --lines 2000 --out "$work/pass2" > /dev/null
# Named after the recording time, as a decoder names them: the overlay needs it.
pass=$(ls "$work"/pass/*_64.bmp | head -n 1)
second=$(ls "$work"/pass2/*_64.bmp | head -n 1)
# Private settings: the simulator's Kepler folder, boundaries on, and a save
# that also writes a GeoTIFF and a sidecar per product into out/.
mkdir -p "$work/config/Quarrix" "$work/out"
printf '[General]\nKeplerPath=%s/pass/keps/\nShowBoundaries=1\nOutputFolder=%s/out/\nGeoTiff=1\nGcpSidecar=1\n' \
  "$work" "$work" > "$work/config/Quarrix/kestrava.ini"
# Openbox maximises the window as a desktop does; the tool runs once it is up.
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1100x740x24" bash -c '
    openbox & wm=$!
    sleep 1
    "$0" "$1" "$2" "$3"; status=$?
    kill $wm
    exit $status' "$build/bin/kestrava-screenshots" "$pass" "$here/docs/screens" "$second"
