#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes docs/products/*.png, small pictures of every product of the demo pass
# (the summer pass over Europe that tools/demo.sh simulates), and
# docs/overlay/*.png, a product of the same pass with its country outlines
# and station markers, for the README.
# Needs a build (default: build/release) and ImageMagick's convert
# (apt-get install imagemagick).
# Usage: tools/make-docs-pictures.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/kestrava-simulate" --tle "$here/data/sample/keps-summer/weather.txt" --europe \
  --lines 2000 --name pass --out "$work/pass" > /dev/null
mkdir -p "$work/out" "$work/config/Quarrix"
printf '[General]\nKeplerPath=%s/pass/keps/\n' "$work" > "$work/config/Quarrix/kestrava.ini"
XDG_CONFIG_HOME="$work/config" "$build/bin/kestrava" "$work/pass/pass_64.bmp" "/out=$work/out" -close 2> /dev/null
mkdir -p "$here/docs/products"
for suffix in remapped RGB122 RGB123 RGB124 RGB211 vegetation infra-red thermal false-colour daynight; do
  convert "$work/out/pass_64.$suffix.bmp" -resize 256x -strip "$here/docs/products/$suffix.png"
done
echo "docs/products/ written"

# The overlay needs the pass located: the channel files keep the names that
# carry the recording time, and Boundaries and Save with overlay are on.
printf '52.5200 13.4050 Berlin\n' > "$work/berlin.txt"
"$build/bin/kestrava-simulate" --tle "$here/data/sample/keps-summer/weather.txt" --europe \
  --lines 2000 --truth "$work/berlin.txt" --truth-out "$work/berlin.csv" --out "$work/located" \
  > /dev/null
channel=$(ls "$work"/located/*_64.bmp)
base=$(basename "$channel" .bmp)
mkdir -p "$work/overlay"
printf '[General]\nKeplerPath=%s/located/keps/\nShowBoundaries=1\nSaveWithOverlay=1\n' "$work" \
  > "$work/config/Quarrix/kestrava.ini"
XDG_CONFIG_HOME="$work/config" "$build/bin/kestrava" "$channel" "/out=$work/overlay" -close 2> /dev/null
mkdir -p "$here/docs/overlay"
product="$work/overlay/$base.RGB122.bmp"
convert "$product" -resize 384x -strip -colors 128 "PNG8:$here/docs/overlay/RGB122.png"
# At full size around Berlin and the Baltic coast (where the simulator puts
# Berlin in the picture, moved up to show the coast).
read -r x y < <(awk -F, 'NR == 2 { printf "%d %d\n", $6, $7 }' "$work/berlin.csv")
convert "$product" -crop "480x320+$((x - 330))+$((y - 240))" +repage -strip -colors 128 \
  "PNG8:$here/docs/overlay/RGB122-detail.png"
echo "docs/overlay/ written"
