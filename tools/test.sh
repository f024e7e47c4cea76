#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Kestrava and runs every test: the default (GCC) build, the Clang
# build, the Debian package installed and run on a simulated pass
# (tools/package-test.sh), the README's pictures made again and compared
# (tools/make-docs-pictures.sh --check), then the AddressSanitizer + UBSan
# build, and every fuzz target for a short while (tools/fuzz-smoke.sh).
# Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
for preset in default clang; do
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
bash tools/package-test.sh
bash tools/make-docs-pictures.sh --check build/release
cmake --preset asan > /dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
bash tools/fuzz-smoke.sh
