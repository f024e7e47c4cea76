#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process benchmark of an unattended run: a simulated pass processed by
#   kestrava PASS_64.bmp /out=FOLDER -close
# as a station's script runs it, timed from start to exit, against two floors
# timed in the same rounds:
#   - BMP output: kestrava-bench-floor, which writes the ten products' names
#     and sizes with one write each (the least any program leaving those files
#     behind must do);
#   - JPEG output: libjpeg-turbo's cjpeg at the same quality (92), run on each
#     of the ten pictures as BMP files (reading them, encoding, writing).
# Rounds alternate the commands so that drift of the machine hits all alike;
# medians and their ratios are printed. Every command runs on the CPUs given
# (default: core 0 alone, through taskset).
#
# Usage: bench/process/run.sh [BUILD_DIR]     (default: build/default)
#   the build needs KESTRAVA_BUILD_BENCH=ON (the default and bench presets);
#   cjpeg is in Debian's libjpeg-turbo-progs.
# Environment: LINES (6000), RUNS (11), CPUS (0, a taskset -c list).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
lines=${LINES:-6000}
runs=${RUNS:-11}
cpus=${CPUS:-0}
bin=$build/bin
for program in kestrava kestrava-simulate kestrava-bench-floor; do
  [ -x "$bin/$program" ] || { echo "run.sh: no $bin/$program (configure with -DKESTRAVA_BUILD_BENCH=ON)" >&2; exit 1; }
done
have_cjpeg=yes
command -v cjpeg > /dev/null || { have_cjpeg=no; echo "run.sh: no cjpeg (libjpeg-turbo-progs): the JPEG comparison is left out" >&2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/kestrava-simulate" --tle "$here/data/sample/keps-summer/weather.txt" --europe \
  --lines "$lines" --name pass --out "$work/pass" > /dev/null
for format in bmp jpeg; do
  mkdir -p "$work/$format/out" "$work/$format/config/Quarrix"
  value=0; [ $format = jpeg ] && value=2
  printf '[General]\nKeplerPath=%s/pass/keps/\nOutputFormat=%s\n' "$work" "$value" \
    > "$work/$format/config/Quarrix/kestrava.ini"
done
mkdir -p "$work/floor" "$work/cjpeg"

run_kestrava() { # FORMAT
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/$1/config" \
    taskset -c "$cpus" "$bin/kestrava" "$work/pass/pass_64.bmp" "/out=$work/$1/out" -close 2> /dev/null
}
run_floor() { taskset -c "$cpus" "$bin/kestrava-bench-floor" "$work/floor" "${products[@]}"; }
run_cjpeg() {
  taskset -c "$cpus" bash -c 'out=$1; shift; for f; do n=${f##*/}; cjpeg -quality 92 -outfile "$out/${n%.bmp}.jpg" "$f" || exit 1; done' \
    cjpeg "$work/cjpeg" "${products[@]}"
}
micros() { local t=$EPOCHREALTIME; echo "${t/[.,]/}"; }
declare -A elapsed
timed() { # NAME COMMAND...
  local start end
  start=$(micros)
  "${@:2}" || { echo "run.sh: $1 failed" >&2; exit 1; }
  end=$(micros)
  elapsed[$1]+="$((end - start)) "
}

# The first BMP run makes the pictures the floors write and cjpeg encodes.
run_kestrava bmp || { echo "run.sh: kestrava failed on the simulated pass" >&2; exit 1; }
products=("$work"/bmp/out/*.bmp)
[ ${#products[@]} -eq 10 ] || { echo "run.sh: expected 10 products, got ${#products[@]}" >&2; exit 1; }
names=(floor bmp)
[ $have_cjpeg = yes ] && names+=(cjpeg jpeg)
for round in $(seq 0 "$runs"); do
  timed floor run_floor
  timed bmp run_kestrava bmp
  if [ $have_cjpeg = yes ]; then
    timed cjpeg run_cjpeg
    timed jpeg run_kestrava jpeg
  fi
  [ "$round" -eq 0 ] && unset elapsed && declare -A elapsed # round 0 warms the caches
done

median() { tr ' ' '\n' <<< "$1" | grep . | sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
declare -A med
for name in "${names[@]}"; do med[$name]=$(median "${elapsed[$name]}"); done
seconds() { awk -v u="$1" 'BEGIN {printf "%6.3f s", u / 1e6}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%5.2f", a / b}'; }
megabytes=$(du -cm "${products[@]}" | tail -n 1 | cut -f 1)
echo "Unattended run of a simulated pass, $lines lines, 10 products ($megabytes MB as BMP);"
echo "medians of $runs rounds on CPU $cpus ($(basename "$build") build):"
echo "  floor: 10 files, one write each $(seconds "${med[floor]}")"
echo "  kestrava, BMP products          $(seconds "${med[bmp]}")  $(ratio "${med[bmp]}" "${med[floor]}") x the floor"
if [ $have_cjpeg = yes ]; then
  echo "  cjpeg -quality 92, 10 pictures  $(seconds "${med[cjpeg]}")"
  echo "  kestrava, JPEG products         $(seconds "${med[jpeg]}")  $(ratio "${med[jpeg]}" "${med[cjpeg]}") x cjpeg"
fi
