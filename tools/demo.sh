#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Kestrava, simulates a Meteor-M pass over Europe from the bundled
# element set, and processes it unattended as a station would. The channel set
# lands in sample-pass/, the products in sample-products/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}"
bin=build/release/bin
rm -rf sample-pass
mkdir -p sample-pass sample-products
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
