#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes docs/clut/*.png, small previews of the colour lookup images, from a
# fresh run of kestrava-makeclut. Needs ImageMagick's convert.
# Usage: tools/makeclut/make-previews.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: make-previews.sh BUILD_DIR}
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/kestrava-makeclut" "$work"
mkdir -p "$here/docs/clut"
for bmp in "$work"/CLUT_*.bmp; do
  name=$(basename "$bmp" .bmp)
  convert "$bmp" -resize 128x128 -strip "$here/docs/clut/$name.png"
done
