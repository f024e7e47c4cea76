#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the arm64 Debian package (for stations on a Raspberry Pi with a
# 64-bit system) with Debian's cross toolchain and the :arm64 libraries,
# then runs the arm64 programs under qemu-user-static: a simulated pass is
# made and processed unattended, and its products are compared byte for byte
# with those of the amd64 release build on the same pass.
#
# It adds the arm64 architecture to dpkg and installs cross packages, so run
# it as root on a machine meant for that, best a throw-away root:
#
#   sudo bash tools/fresh-root-ci.sh --run 'bash tools/arm64-package.sh'
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
jobs=${JOBS:-$(nproc)}
[ "$(id -u)" -eq 0 ] || { echo "arm64-package: run it as root" >&2; exit 1; }
start=$(date +%s)
bash tools/install-deps.sh > /dev/null
export DEBIAN_FRONTEND=noninteractive
dpkg --add-architecture arm64
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  crossbuild-essential-arm64 qemu-user-static \
  qt6-base-dev:arm64 libgl-dev:arm64 libjpeg62-turbo-dev:arm64 libpugixml-dev:arm64 \
  libtiff-dev:arm64 libgeotiff-dev:arm64 zlib1g-dev:arm64 pkgconf:arm64 libpng-dev:arm64 > /dev/null
echo "arm64-package: cross packages installed after $(( $(date +%s) - start )) s"

cmake --preset release > /dev/null
cmake --build --preset release -j "$jobs" > /dev/null
cross=build/arm64
cmake -S . -B "$cross" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKESTRAVA_WERROR=ON -DBUILD_TESTING=OFF -DKESTRAVA_BUILD_BENCH=OFF \
  > /dev/null
cmake --build "$cross" -j "$jobs" > /dev/null
rm -f "$cross"/kestrava_*.deb
# dpkg-shlibdeps reads the libraries of the package's architecture.
(cd "$cross" && DEB_HOST_ARCH=arm64 DEB_HOST_GNU_TYPE=aarch64-linux-gnu DEB_HOST_MULTIARCH=aarch64-linux-gnu \
  cpack -G DEB > /dev/null)
deb=$(ls "$source/$cross"/kestrava_*_arm64.deb)
echo "arm64-package: built $(basename "$deb") after $(( $(date +%s) - start )) s"
if command -v lintian > /dev/null; then lintian --fail-on error,warning "$deb"; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
file "$work/root/usr/bin/kestrava" | grep -q "ARM aarch64" || { echo "arm64-package: kestrava is not an arm64 program" >&2; exit 1; }
# The same pass, made and processed by each build's programs.
run_pass() { # BIN OUT [EMULATOR]
  local bin=$1 out=$2 emulator=${3:-}
  $emulator "$bin/kestrava-simulate" --tle "$source/data/sample/keps-summer/weather.txt" --europe \
    --lines 400 --out "$out/pass" > /dev/null 2>&1
  mkdir -p "$out/products" "$out/config/Quarrix"
  printf '[General]\nKeplerPath=%s/pass/keps/\nShowBoundaries=1\nSaveWithOverlay=1\n' "$out" \
    > "$out/config/Quarrix/kestrava.ini"
  local channel
  channel=$(ls "$out"/pass/*_64.bmp)
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$out/config" QT_QPA_PLATFORM=offscreen \
    $emulator "$bin/kestrava" "$channel" "/out=$out/products" -close > "$out/log" 2>&1 \
    || { cat "$out/log" >&2; echo "arm64-package: kestrava failed in $out" >&2; return 1; }
  grep -q "Overlay started at " "$out/log" \
    || { cat "$out/log" >&2; echo "arm64-package: the pass was not located in $out" >&2; return 1; }
}
t=$(date +%s)
run_pass "$source/build/release/bin" "$work/amd64"
amd64_time=$(( $(date +%s) - t ))
t=$(date +%s)
run_pass "$work/root/usr/bin" "$work/arm64" qemu-aarch64-static
arm64_time=$(( $(date +%s) - t ))
echo "arm64-package: the pass took ${amd64_time} s on amd64 and ${arm64_time} s as arm64 under qemu"
same=0 different=0
for made in "$work"/amd64/pass/*.bmp "$work"/amd64/pass/*.stat "$work"/amd64/products/*; do
  name=${made#"$work/amd64/"}
  if cmp -s "$made" "$work/arm64/$name"; then
    same=$((same + 1))
  else
    different=$((different + 1))
    echo "arm64-package: $name differs between amd64 and arm64"
  fi
done
echo "arm64-package: $same files identical, $different different, in $(( $(date +%s) - start )) s"
[ "$same" -gt 10 ] || { echo "arm64-package: too few files were made to compare" >&2; exit 1; }
[ "$different" -eq 0 ]
