#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Kestrava, simulates a Meteor-M pass over Europe from the bundled
# element set, and processes it unattended as a station would: once as the
# split channel set (BMP with .stat files) that older decoders write, in
# sample-pass/ with its products in sample-products/, and once as the pass
# folder of today's common decoder (dataset.json, MSU-MR/MSU-MR-N.png and
# product.cbor with a time for every eight lines and the element set), with
# the winter channel set 64/65/67, in sample-folder-pass/ with its products in
# sample-folder-products/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}"
bin=build/release/bin
rm -rf sample-pass sample-folder-pass
mkdir -p sample-pass sample-products sample-folder-products
"$bin/kestrava-simulate" --tle data/sample/keps-summer/weather.txt --europe --lines 2000 --out sample-pass
file=$(ls sample-pass/*_64.bmp | head -n 1)
# A private settings folder, so the demo neither reads nor changes the user's;
# it points at the Kepler folder the simulator wrote, and saves the products
# with their country outlines and station markers.
mkdir -p sample-pass/config/Quarrix
printf '[General]\nKeplerPath=%s/sample-pass/keps/\nShowBoundaries=1\nSaveWithOverlay=1\n' "$PWD" \
  > sample-pass/config/Quarrix/kestrava.ini
XDG_CONFIG_HOME="$PWD/sample-pass/config" "$bin/kestrava" "$file" /out=sample-products -close
echo "Products of $(basename "$file"):"
ls -1 sample-products

# The same pass as a decoder's pass folder: given the folder itself.
"$bin/kestrava-simulate" --tle data/sample/keps-summer/weather.txt --europe --lines 2000 \
  --layout folder2 --winter --out sample-folder-pass
mkdir -p sample-folder-pass/config/Quarrix
printf '[General]\nKeplerPath=%s/sample-folder-pass/keps/\nShowBoundaries=1\nSaveWithOverlay=1\n' \
  "$PWD" > sample-folder-pass/config/Quarrix/kestrava.ini
XDG_CONFIG_HOME="$PWD/sample-folder-pass/config" "$bin/kestrava" sample-folder-pass \
  /out=sample-folder-products -close
echo "Products of the pass folder sample-folder-pass:"
ls -1 sample-folder-products
