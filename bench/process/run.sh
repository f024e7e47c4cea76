#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process benchmark of an unattended run: a simulated pass processed by
#   kestrava PASS_64.bmp /out=FOLDER -close
# as a station's script runs it, timed from start to exit, against two floors
# timed in the same rounds:
#   - BMP output: kestrava-bench-floor, which reads the pass's channel files
#     and writes the ten products' names and sizes with one write each (the
#     least any program leaving those files behind must do);
#   - JPEG output: kestrava-bench-jpeg-floor, one process that reads the
#     channel files and the ten pictures and encodes each with libjpeg-turbo
#     alone at the same quality (92), writing each file with one write;
#   - BMP output with the outlines drawn and the pass aligned (Boundaries,
#     Save with overlay, the automatic alignment) against the same BMP floor.
# Rounds alternate the commands so that drift of the machine hits all alike;
# medians and their ratios are printed. Every command runs on the CPUs given
# (default: core 0 alone, through taskset). Every command of every round
# writes into a new, empty folder, as a station's run for a new pass does
# (rewriting the same files costs more on some file systems, which would
# flatter the ratios).
#
# With BREAKDOWN=1 two more runs are timed in the same rounds, so that the
# cost of the outlines+aligned run is split into its parts: the pass located
# and its outlines drawn (not merged, not aligned), then merged into the
# products, then aligned.
#
# Usage: bench/process/run.sh [BUILD_DIR]     (default: build/default)
#   the build needs KESTRAVA_BUILD_BENCH=ON (the default and bench presets);
# Environment: LINES (6000), RUNS (11), CPUS (0, a taskset -c list),
#   BREAKDOWN (0).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
lines=${LINES:-6000}
runs=${RUNS:-11}
cpus=${CPUS:-0}
bin=$build/bin
for program in kestrava kestrava-simulate kestrava-bench-floor kestrava-bench-jpeg-floor; do
  [ -x "$bin/$program" ] || { echo "run.sh: no $bin/$program (configure with -DKESTRAVA_BUILD_BENCH=ON)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/kestrava-simulate" --tle "$here/data/sample/keps-summer/weather.txt" --europe \
  --lines "$lines" --out "$work/pass" > /dev/null
# The simulator's file names carry the pass's time, so that it is located.
channel=$(ls "$work"/pass/*_64.bmp)
breakdown=${BREAKDOWN:-0}
for format in bmp jpeg outlines located merged; do
  mkdir -p "$work/$format/config/Quarrix"
  value=0; [ $format = jpeg ] && value=2
  extra=
  [ $format = outlines ] && extra='ShowBoundaries=1\nSaveWithOverlay=1\nAutoAlign=1\n'
  [ $format = located ] && extra='ShowBoundaries=1\nSaveWithOverlay=0\nAutoAlign=0\n'
  [ $format = merged ] && extra='ShowBoundaries=1\nSaveWithOverlay=1\nAutoAlign=0\n'
  printf "[General]\nKeplerPath=%s/pass/keps/\nOutputFormat=%s\n$extra" "$work" "$value" \
    > "$work/$format/config/Quarrix/kestrava.ini"
done

fresh=0
new_folder() { fresh=$((fresh + 1)); folder=$work/fresh/$fresh; mkdir -p "$folder"; }
run_kestrava() { # FORMAT
  new_folder
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/$1/config" \
    taskset -c "$cpus" "$bin/kestrava" "$channel" "/out=$folder" -close 2> /dev/null
}
run_floor() {
  new_folder
  taskset -c "$cpus" "$bin/kestrava-bench-floor" "$folder" "${products[@]}" --read "$work"/pass/*_6?.bmp
}
run_jpeg_floor() {
  new_folder
  taskset -c "$cpus" "$bin/kestrava-bench-jpeg-floor" "$folder" "${products[@]}" \
    --read "$work"/pass/*_6?.bmp 2>> "$work/encoder"
}
micros() { local t=$EPOCHREALTIME; echo "${t/[.,]/}"; }
declare -A elapsed
timed() { # NAME COMMAND...
  local start end
  start=$(micros)
  "${@:2}" || { echo "run.sh: $1 failed" >&2; exit 1; }
  end=$(micros)
  elapsed[$1]+="$((end - start)) "
  rm -rf "$work/fresh"
}

# The first BMP run makes the pictures the floors write and encode.
mkdir -p "$work/first"
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/bmp/config" \
  "$bin/kestrava" "$channel" "/out=$work/first" -close 2> /dev/null ||
  { echo "run.sh: kestrava failed on the simulated pass" >&2; exit 1; }
products=("$work"/first/*.bmp)
[ ${#products[@]} -eq 10 ] || { echo "run.sh: expected 10 products, got ${#products[@]}" >&2; exit 1; }
names=(floor bmp outlines jpegfloor jpeg)
[ "$breakdown" = 1 ] && names+=(located merged)
for round in $(seq 0 "$runs"); do
  timed floor run_floor
  timed bmp run_kestrava bmp
  timed outlines run_kestrava outlines
  timed jpegfloor run_jpeg_floor
  timed jpeg run_kestrava jpeg
  if [ "$breakdown" = 1 ]; then
    timed located run_kestrava located
    timed merged run_kestrava merged
  fi
  if [ "$round" -eq 0 ]; then # round 0 warms the caches
    unset elapsed && declare -A elapsed
    : > "$work/encoder"
  fi
done

median() { tr ' ' '\n' <<< "$1" | grep . | sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
declare -A med
for name in "${names[@]}"; do med[$name]=$(median "${elapsed[$name]}"); done
seconds() { awk -v u="$1" 'BEGIN {printf "%6.3f s", u / 1e6}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%5.2f", a / b}'; }
# "met" or "NOT met" for a ratio a / b against its target.
verdict() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN {printf "target <= %s: %s", t, (a / b <= t) ? "met" : "NOT met"}'; }
megabytes=$(du -cm "${products[@]}" | tail -n 1 | cut -f 1)
echo "Unattended run of a simulated pass, $lines lines, 10 products ($megabytes MB as BMP);"
echo "medians of $runs rounds on CPU $cpus ($(basename "$build") build):"
echo "  floor: 10 files, one write each  $(seconds "${med[floor]}")"
echo "  kestrava, BMP products           $(seconds "${med[bmp]}")  $(ratio "${med[bmp]}" "${med[floor]}") x the floor ($(verdict "${med[bmp]}" "${med[floor]}" 2.5))"
echo "  kestrava, BMP, outlines+aligned  $(seconds "${med[outlines]}")  $(ratio "${med[outlines]}" "${med[floor]}") x the floor ($(verdict "${med[outlines]}" "${med[floor]}" 3.5))"
encoder=$(median "$(awk '{printf "%d ", $2 * 1e6}' "$work/encoder")")
echo "  libjpeg-turbo in one process     $(seconds "${med[jpegfloor]}")  (its encoder alone $(seconds "$encoder"))"
echo "  kestrava, JPEG products          $(seconds "${med[jpeg]}")  $(ratio "${med[jpeg]}" "${med[jpegfloor]}") x that process, $(ratio "${med[jpeg]}" "$encoder") x its encoder ($(verdict "${med[jpeg]}" "$encoder" 1.6))"
if [ "$breakdown" = 1 ]; then
  part() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%+7.3f s", (a - b) / 1e6}'; }
  echo "  the outlines+aligned run in parts (medians, differences of the runs):"
  echo "    pass located, outlines drawn   $(part "${med[located]}" "${med[bmp]}")"
  echo "    outlines merged into products  $(part "${med[merged]}" "${med[located]}")"
  echo "    pass aligned on its shores     $(part "${med[outlines]}" "${med[merged]}")"
fi
