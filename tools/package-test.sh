#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the release programs, makes the Debian package with CPack, installs
# it and processes a simulated pass unattended with the installed programs;
# fails unless every product is saved. As root the package is installed with
# apt (and removed afterwards unless it was installed before); as another user
# it is unpacked into a scratch folder, where the programs find their data from
# their own place just the same.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
cmake --preset release > /dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}"
rm -f build/release/kestrava_*.deb
(cd build/release && cpack -G DEB > /dev/null)
deb=$(ls "$source"/build/release/kestrava_*.deb)
echo "package-test: built $(basename "$deb")"

work=$(mktemp -d)
remove=no
cleanup() {
  rm -rf "$work"
  if [ "$remove" = yes ]; then apt-get remove -y -qq kestrava > /dev/null; fi
}
trap cleanup EXIT
if [ "$(id -u)" -eq 0 ]; then
  dpkg-query -W -f='${Status}' kestrava 2> /dev/null | grep -q 'ok installed' || remove=yes
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "$deb" > /dev/null
  bin=/usr/bin
else
  dpkg-deb -x "$deb" "$work/root"
  bin=$work/root/usr/bin
fi
echo "package-test: installed programs in $bin"

fail() { echo "package-test: FAILED: $*" >&2; exit 1; }
for file in share/kestrava/CLUT_1_TempToColourHLS.bmp share/kestrava/land64.bin \
            share/applications/kestrava.desktop share/icons/hicolor/scalable/apps/kestrava.svg; do
  [ -f "$bin/../$file" ] || fail "$file is not installed"
done

# A pass simulated by the installed simulator from its installed land mask,
# processed without a display and with a private settings folder.
"$bin/kestrava-simulate" --tle "$source/data/sample/keps-summer/weather.txt" --europe \
  --lines 600 --name pass --out "$work/pass" > /dev/null
mkdir -p "$work/out" "$work/config/Quarrix"
printf '[General]\nKeplerPath=%s/pass/keps/\n' "$work" > "$work/config/Quarrix/kestrava.ini"
status=0
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" \
  "$bin/kestrava" "$work/pass/pass_64.bmp" "/out=$work/out" -close) 2> "$work/stderr" || status=$?
[ "$status" -eq 0 ] || { cat "$work/stderr" >&2; fail "kestrava exited with $status"; }
if grep -q -e "Could not find" -e "no colour lookup tables" "$work/stderr"; then
  cat "$work/stderr" >&2
  fail "the installed program did not find its data files"
fi
for suffix in remapped RGB122 RGB123 RGB124 RGB211 vegetation infra-red thermal false-colour daynight; do
  [ -s "$work/out/pass_64.$suffix.bmp" ] || fail "pass_64.$suffix.bmp was not saved"
done
echo "package-test: the installed kestrava saved every product of a simulated pass"
