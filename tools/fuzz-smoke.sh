#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (clang, build/fuzz) and runs each one briefly
# from its seeds, so that they stay buildable and the readers' main paths are
# shaken on every test run. A crash or a leak fails the script; its input is
# left in build/fuzz/findings/<target>/. Longer runs: see tests/fuzz/README.md.
#   FUZZ_SECONDS  seconds per target (default 30)
#   JOBS          targets run at once (default 2)
#   FUZZ_BUILD    the build folder (default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
jobs=${JOBS:-2}
build=${FUZZ_BUILD:-build/fuzz}

cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAVA_FUZZ=ON -DBUILD_TESTING=OFF \
  -DKESTRAVA_BUILD_UI=OFF -DKESTRAVA_BUILD_BENCH=OFF > /dev/null
targets=()
for source in tests/fuzz/Fuzz*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# Seeds: the small files kept in tests/fuzz/seeds, and slices of the data the
# programs ship with or the tests read.
corpus=$build/corpus
rm -rf "$corpus" "$build/findings"
for target in "${targets[@]}"; do
  name=${target#Fuzz}
  mkdir -p "$corpus/$name" "$build/findings/$name"
  if [ -d "tests/fuzz/seeds/$name" ]; then cp tests/fuzz/seeds/"$name"/* "$corpus/$name/"; fi
done
head -c 4096 data/Countries.dat > "$corpus/CountryRecords/countries"
head -c 4096 data/Stations.dat > "$corpus/StationLine/stations"
head -c 8192 data/coastline/shorelines.bin > "$corpus/ShorelineRecords/shorelines"
for keps in tests/data/real/*/keps/*.txt data/sample/keps/weather.txt; do
  seed=$(basename "$(dirname "$(dirname "$keps")")")-$(basename "$keps")
  head -c 8000 "$keps" > "$corpus/ElementFile/$seed"
  head -c 3000 "$keps" > "$corpus/HistoryFile/$seed"
  { head -c 1500 "$keps"; printf '\0'; head -c 1500 "$keps"; } > "$corpus/HistoryFile/update-$seed"
done
for png in docs/clut/*.png; do
  if [ "$(stat -c %s "$png")" -lt 20000 ]; then cp "$png" "$corpus/Png/"; fi
done
# The first byte chooses raw frames (even) or .cadu packing (odd).
for frames in tests/data/real/*/frames/*.vcdu; do
  seed=$(basename "$frames" .vcdu)
  { printf '\0'; head -c $((892 * 16)) "$frames"; } > "$corpus/LrptFrames/raw-$seed"
  { printf '\1'; head -c $((892 * 16)) "$frames"; } > "$corpus/LrptFrames/cadu-$seed"
done

run() {
  local target=$1 name=${1#Fuzz} log
  log=$build/findings/$name/log
  if "$build/bin/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$name/" "$corpus/$name" > "$log" 2>&1; then
    echo "$target: $(grep -m1 '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, no fault"
  else
    echo "$target: FAULT (input and log in $build/findings/$name/)"
    grep -m3 -E 'ERROR|SUMMARY|deadly signal' "$log" || true
    return 1
  fi
}
export -f run
export build corpus seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run {}'
