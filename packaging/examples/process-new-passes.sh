#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Processes every pass in INCOMING that has not been processed yet, unattended,
# saving the products in OUTPUT:
#
#   process-new-passes.sh INCOMING OUTPUT
#
# A pass is what a decoder leaves in INCOMING: a split channel set
# (NAME_64 ... _69 as .bmp or .png, with their .stat files), a decoder's pass
# folder (NAME/ holding dataset.json or MSU-MR/product.cbor) or an LRPT frame
# file (NAME.cadu, NAME.vcdu). It is taken once none of its files has changed
# for two minutes, so that a decoder still writing is left alone. Each pass
# processed gets a marker in STATE (the environment variable KESTRAVA_STATE,
# default INCOMING/.kestrava): NAME.done, or NAME.failed with kestrava's last
# words (NAME.cadu.done and the like for a frame file), so that a pass is
# never processed twice; remove a marker to process the pass again. Exits 1
# when any pass failed, else 0. Copy it to /usr/local/bin and run it from cron
# or a systemd timer (see beside it).
set -u
[ $# -eq 2 ] || { echo "usage: process-new-passes.sh INCOMING OUTPUT" >&2; exit 2; }
incoming=$1
output=$2
state=${KESTRAVA_STATE:-$incoming/.kestrava}
mkdir -p "$state" || exit 1
result=0

# process PASS MARKER FILE...: one run of kestrava on PASS unless MARKER has a
# marker already or one of the FILEs changed in the last two minutes.
process() {
  pass=$1
  name=$2
  shift 2
  [ -e "$state/$name.done" ] || [ -e "$state/$name.failed" ] && return
  [ -n "$(find "$@" -mmin -2 2> /dev/null)" ] && return
  log=$state/$name.log
  kestrava "$pass" "/out=$output" -close > "$log" 2>&1
  status=$?
  case $status in
    0) mv "$log" "$state/$name.done" ;;
    3) mv "$log" "$state/$name.done"   # saved, but not located: no outlines
       echo "$name: saved without outlines (the pass could not be located)" >&2 ;;
    *) mv "$log" "$state/$name.failed"
       echo "$name: failed (exit status $status): $(tail -n 1 "$state/$name.failed")" >&2
       result=1 ;;
  esac
}

# Split channel sets: one run per pass, from its first channel file in the
# order 64 ... 69, BMP before PNG.
for channel in "$incoming"/*_6[4-9].bmp "$incoming"/*_6[4-9].png; do
  [ -e "$channel" ] || continue
  base=${channel%_6?.*}
  first=
  for number in 64 65 66 67 68 69; do
    for extension in bmp png; do
      if [ -z "$first" ] && [ -e "${base}_$number.$extension" ]; then first=${base}_$number.$extension; fi
    done
  done
  [ "$channel" = "$first" ] || continue
  process "$first" "$(basename "$base")" "$base"_6*
done

# Decoder pass folders.
for folder in "$incoming"/*/; do
  folder=${folder%/}
  [ -e "$folder/dataset.json" ] || [ -e "$folder/MSU-MR/product.cbor" ] || continue
  process "$folder" "$(basename "$folder")" "$folder"
done

# Frame files.
for frames in "$incoming"/*.cadu "$incoming"/*.vcdu; do
  [ -e "$frames" ] || continue
  process "$frames" "$(basename "$frames")" "$frames"
done
exit $result
