#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Processes every pass in INCOMING that has not been processed yet, unattended,
# saving the products in OUTPUT:
#
#   process-new-passes.sh INCOMING OUTPUT
#
# A pass is one channel set (NAME_64.bmp, _65, _66, _68 with their .stat
# files); it is taken once none of its files has changed for two minutes, so
# that a decoder still writing is left alone. Each pass processed gets a
# marker in STATE (the environment variable KESTRAVA_STATE, default
# INCOMING/.kestrava): NAME.done, or NAME.failed with kestrava's last words,
# so that a pass is never processed twice; remove a marker to process the
# pass again. Exits 1 when any pass failed, else 0. Copy it to
# /usr/local/bin and run it from cron or a systemd timer (see beside it).
set -u
[ $# -eq 2 ] || { echo "usage: process-new-passes.sh INCOMING OUTPUT" >&2; exit 2; }
incoming=$1
output=$2
state=${KESTRAVA_STATE:-$incoming/.kestrava}
mkdir -p "$state" || exit 1
result=0
for channel in "$incoming"/*_6[4568].bmp; do
  [ -e "$channel" ] || continue
  base=${channel%_6?.bmp}
  name=$(basename "$base")
  [ -e "$state/$name.done" ] || [ -e "$state/$name.failed" ] && continue
  # One run per pass: from its first channel file in the order 64, 65, 66, 68.
  for number in 64 65 66 68; do
    if [ -e "${base}_$number.bmp" ]; then first=${base}_$number.bmp; break; fi
  done
  [ "$channel" = "$first" ] || continue
  if [ -n "$(find "$incoming" -maxdepth 1 -name "$name"'_6*' -mmin -2)" ]; then continue; fi
  log=$state/$name.log
  kestrava "$first" "/out=$output" -close > "$log" 2>&1
  status=$?
  case $status in
    0) mv "$log" "$state/$name.done" ;;
    3) mv "$log" "$state/$name.done"   # saved, but not located: no outlines
       echo "$name: saved without outlines (the pass could not be located)" >&2 ;;
    *) mv "$log" "$state/$name.failed"
       echo "$name: failed (exit status $status): $(tail -n 1 "$state/$name.failed")" >&2
       result=1 ;;
  esac
done
exit $result
