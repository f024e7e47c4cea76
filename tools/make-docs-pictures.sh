#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the README's pictures of the demo pass (the summer pass over Europe
# that tools/demo.sh simulates, located from its element set): docs/products/
# *.png, every product as Kestrava saves it with its country outlines and
# station markers, docs/overlay/*.png, RGB-122 larger and at full size
# around Berlin, and docs/maps/*.png, the Mercator and the station-centred
# map of RGB-122 (the station in Berlin), and docs/folder/*.png, the same pass
# written as a decoder's pass folder with the winter channels 64/65/67.
#
#   tools/make-docs-pictures.sh [--check] [BUILD_DIR]
#
# BUILD_DIR defaults to build/release. With --check nothing is written: the
# pictures are made again and compared with those in docs/, and the check
# fails when any differs in size or by more than a peak signal-to-noise ratio
# of MIN_PSNR dB (default 35; pictures of another pass or of older products
# score 14 to 19 dB, the same pictures made again are identical). Needs
# ImageMagick (convert, compare).
set -euo pipefail
check=no
if [ "${1:-}" = --check ]; then check=yes; shift; fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
min_psnr=${MIN_PSNR:-35}
for tool in convert compare; do
  command -v "$tool" > /dev/null || { echo "make-docs-pictures: $tool (ImageMagick) is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$check" = yes ]; then docs=$work/docs; else docs=$here/docs; fi

# The pass keeps the file names that carry its recording time, so that it is
# located; Boundaries and Save with overlay are on.
printf '52.5200 13.4050 Berlin\n' > "$work/berlin.txt"
"$build/bin/kestrava-simulate" --tle "$here/data/sample/keps-summer/weather.txt" --europe \
  --lines 2000 --truth "$work/berlin.txt" --truth-out "$work/berlin.csv" --out "$work/pass" \
  > /dev/null 2>&1
channel=$(ls "$work"/pass/*_64.bmp)
base=$(basename "$channel" .bmp)
mkdir -p "$work/out" "$work/config/Quarrix"
printf '[General]\nKeplerPath=%s/pass/keps/\nShowBoundaries=1\nSaveWithOverlay=1\n' "$work" \
  > "$work/config/Quarrix/kestrava.ini"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" \
  "$build/bin/kestrava" "$channel" "/out=$work/out" -close > "$work/log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! grep -q "Overlay started at " "$work/log"; then
  cat "$work/log" >&2
  echo "make-docs-pictures: the demo pass was not processed and located (exit status $status)" >&2
  exit 1
fi

mkdir -p "$docs/products" "$docs/overlay"
for suffix in remapped RGB122 RGB123 RGB124 RGB211 vegetation infra-red thermal false-colour daynight; do
  convert "$work/out/$base.$suffix.bmp" -resize 256x -strip "$docs/products/$suffix.png"
done
product=$work/out/$base.RGB122.bmp
convert "$product" -resize 384x -strip -colors 128 "PNG8:$docs/overlay/RGB122.png"
# At full size around Berlin and the Baltic coast (where the simulator puts
# Berlin in the picture, moved up to show the coast).
read -r x y < <(awk -F, 'NR == 2 { printf "%d %d\n", $6, $7 }' "$work/berlin.csv")
convert "$product" -crop "480x320+$((x - 330))+$((y - 240))" +repage -strip -colors 128 \
  "PNG8:$docs/overlay/RGB122-detail.png"

# The maps of RGB-122: Mercator, and azimuthal equidistant about Berlin.
mkdir -p "$docs/maps"
printf 'SaveImageList="RGB-122"\nStationPosition="52.52 13.405"\n' >> "$work/config/Quarrix/kestrava.ini"
for map in mercator station; do
  mkdir -p "$work/$map"
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" \
    "$build/bin/kestrava" "$channel" "/out=$work/$map" -close "-map=$map" > "$work/log" 2>&1 || {
    cat "$work/log" >&2; echo "make-docs-pictures: the $map map was not made" >&2; exit 1; }
  convert "$work/$map/$base.RGB122.map.png" -resize 640x -strip -colors 128 "PNG8:$docs/maps/$map.png"
done

# The same pass as a decoder's pass folder (2.x product.cbor), winter channels.
"$build/bin/kestrava-simulate" --tle "$here/data/sample/keps-summer/weather.txt" --europe \
  --lines 2000 --layout folder2 --winter --out "$work/folder" > /dev/null 2>&1
mkdir -p "$work/folder-out" "$work/folder-config/Quarrix" "$docs/folder"
printf '[General]\nKeplerPath=%s/folder/keps/\nShowBoundaries=1\nSaveWithOverlay=1\n' "$work" \
  > "$work/folder-config/Quarrix/kestrava.ini"
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/folder-config" \
  "$build/bin/kestrava" "$work/folder" "/out=$work/folder-out" -close > "$work/log" 2>&1 || {
  cat "$work/log" >&2; echo "make-docs-pictures: the pass folder was not processed" >&2; exit 1; }
for suffix in RGB122 infra-red; do
  convert "$work/folder-out/folder.$suffix.bmp" -resize 256x -strip "$docs/folder/$suffix.png"
done

# Two passes in one map: the demo pass and the one 100 minutes later, west of it.
"$build/bin/kestrava-simulate" --tle "$here/data/sample/keps-summer/weather.txt" --over 50,-12 \
  --lines 2000 --out "$work/west" > /dev/null 2>&1
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" \
  "$build/bin/kestrava-mosaic" "$channel" "$(ls "$work"/west/*_64.bmp)" --map=mercator \
  --product=RGB122 "--out=$work/mosaic.png" > "$work/log" 2>&1 || {
  cat "$work/log" >&2; echo "make-docs-pictures: the mosaic was not made" >&2; exit 1; }
convert "$work/mosaic.png" -resize 800x -strip -colors 128 "PNG8:$docs/maps/mosaic.png"

if [ "$check" = no ]; then
  echo "make-docs-pictures: docs/products/, docs/overlay/, docs/maps/ and docs/folder/ written"
  exit 0
fi
failed=0
for made in "$docs"/products/*.png "$docs"/overlay/*.png "$docs"/maps/*.png "$docs"/folder/*.png; do
  name=${made#"$docs/"}
  kept=$here/docs/$name
  if [ ! -f "$kept" ]; then
    echo "make-docs-pictures: docs/$name is missing"; failed=1; continue
  fi
  if [ "$(identify -format '%wx%h' "$kept")" != "$(identify -format '%wx%h' "$made")" ]; then
    echo "make-docs-pictures: docs/$name has another size than the picture made now"; failed=1; continue
  fi
  # compare prints the ratio on standard error and exits 1 when the pictures differ.
  psnr=$(compare -metric PSNR "$kept" "$made" null: 2>&1 || true)
  case $psnr in
    inf*|0) psnr=inf ;;
    [0-9]*) ;;
    *) echo "make-docs-pictures: compare failed on docs/$name: $psnr"; failed=1; continue ;;
  esac
  if [ "$psnr" != inf ] && awk -v p="$psnr" -v m="$min_psnr" 'BEGIN { exit !(p < m) }'; then
    echo "make-docs-pictures: docs/$name is out of date: $psnr dB against the picture made now (at least $min_psnr wanted)"
    failed=1
  else
    echo "make-docs-pictures: docs/$name current ($psnr dB)"
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "make-docs-pictures: FAILED: run tools/make-docs-pictures.sh to make the pictures again" >&2
  exit 1
fi
