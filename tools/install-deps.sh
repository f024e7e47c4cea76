#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages that building, testing and running Kestrava
# need. Runs as root, or through sudo when started by another user.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo > /dev/null || { echo "install-deps.sh: run it as root (sudo is not installed)" >&2; exit 1; }
  exec sudo bash "$0" "$@"
fi
packages=(
  build-essential cmake ninja-build pkgconf
  file                              # CPack DEB reads the programs with it
  help2man                          # the manual pages, from each program's --help
  lintian                           # the package test checks the .deb with it
  imagemagick                       # the README's pictures: made and compared
  clang                             # the second compiler of the tests
  libclang-rt-14-dev                # clang's libFuzzer and sanitizer runtimes (tools/fuzz-smoke.sh)
  qt6-base-dev libgl-dev            # the window and the offscreen platform
  libjpeg62-turbo-dev               # JPEG products
  libpng-dev                        # PNG channel pictures
  libpugixml-dev                    # KML outline files
  nlohmann-json3-dev                # GeoJSON outline files
  libtiff-dev libgeotiff-dev zlib1g-dev  # GeoTIFF products
  libgdal-dev                       # the tests read GeoTIFFs back through GDAL
  fonts-dejavu-core                 # station labels on a machine without a desktop
  locales                           # a test makes a decimal-comma locale of its own (localedef)
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-turbo-progs               # cjpeg, the JPEG floor of the run benchmark
)
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}"
