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

# Lintian at its default level (errors and warnings), with the package's own
# overrides; anything it reports fails the test.
if command -v lintian > /dev/null; then
  status=0
  report=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
  report=$(echo "$report" | grep -v '^running with root privileges' || true)
  [ -z "$report" ] || echo "$report"
  [ "$status" -eq 0 ] || { echo "package-test: FAILED: lintian reports the package" >&2; exit 1; }
  echo "package-test: lintian is clean"
else
  echo "package-test: FAILED: lintian is not installed (tools/install-deps.sh installs it)" >&2
  exit 1
fi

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
            share/applications/kestrava.desktop share/icons/hicolor/scalable/apps/kestrava.svg \
            share/doc/kestrava/copyright share/doc/kestrava/changelog.gz \
            share/doc/kestrava/naturalearth/LICENSE-world-atlas.txt \
            share/kestrava/samples/pass-2022-12-20/LICENSE share/kestrava/samples/keps/weather.txt \
            share/doc/kestrava/examples/process-new-passes.sh; do
  [ -f "$bin/../$file" ] || fail "$file is not installed"
done
# One version: the package's, said by every program and named by its
# manual page.
version=$(dpkg-deb -f "$deb" Version)
for program in "$bin"/kestrava*; do
  said=$("$program" --version | head -n 1)
  [ "$said" = "$(basename "$program") $version" ] \
    || fail "$(basename "$program") --version says '$said', the package is $version"
  page=$bin/../share/man/man1/$(basename "$program").1.gz
  [ -f "$page" ] || fail "no manual page for $(basename "$program")"
  zcat "$page" | grep -q "^\.TH .*\"$(basename "$program") $version\"" \
    || fail "the manual page of $(basename "$program") does not give version $version"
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

# The installed sample: the real pass, located from its own element set.
samples=$bin/../share/kestrava/samples
cp -r "$samples/pass-2022-12-20" "$work/sample"
mkdir -p "$work/sample-config/Quarrix" "$work/sample-out"
printf '[General]\nKeplerPath=%s/sample/keps/\nSatellite=0\nShowBoundaries=1\nSaveWithOverlay=1\n' "$work" \
  > "$work/sample-config/Quarrix/kestrava.ini"
status=0
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/sample-config" \
  "$bin/kestrava" "$work/sample/channel-set/2022_12_20_LRPT_20-25-11.s_64.bmp" "/out=$work/sample-out" -close) \
  > "$work/sample.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/sample.log" >&2; fail "the sample pass: kestrava exited with $status"; }
grep -q "Overlay started at " "$work/sample.log" || { cat "$work/sample.log" >&2; fail "the sample pass was not located"; }
[ -s "$work/sample-out/2022_12_20_LRPT_20-25-11.s_64.RGB122.bmp" ] || fail "the sample pass saved no RGB-122"
echo "package-test: the installed sample pass was located and saved"

# The station example: a finished pass is processed once, one still being
# written is left for the next run.
script=$bin/../share/doc/kestrava/examples/process-new-passes.sh
mkdir -p "$work/incoming" "$work/published" "$work/bin"
ln -s "$bin/kestrava" "$work/bin/kestrava"
cp "$work/pass/"pass_6* "$work/incoming/"
"$bin/kestrava-simulate" --tle "$source/data/sample/keps-summer/weather.txt" --europe \
  --lines 100 --name pngpass --layout png --out "$work/incoming" > /dev/null
"$bin/kestrava-simulate" --tle "$source/data/sample/keps-summer/weather.txt" --europe \
  --lines 100 --layout folder2 --out "$work/incoming/folderpass" > /dev/null
touch -d '10 minutes ago' "$work/incoming/"pass_6* "$work/incoming/"pngpass_6*
find "$work/incoming/folderpass" -exec touch -d '10 minutes ago' {} +
"$bin/kestrava-simulate" --tle "$source/data/sample/keps-summer/weather.txt" --europe \
  --lines 100 --name writing --out "$work/incoming" > /dev/null
station() {
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:$PATH" XDG_CONFIG_HOME="$work/config" \
    sh "$script" "$work/incoming" "$work/published")
}
station || fail "the station example failed on a finished pass"
[ -f "$work/incoming/.kestrava/pass.done" ] || fail "the station example left no marker for the finished pass"
[ -s "$work/published/pass_64.RGB122.bmp" ] || fail "the station example published nothing"
[ ! -e "$work/incoming/.kestrava/writing.done" ] || fail "the station example took a pass still being written"
[ -s "$work/published/pngpass_64.RGB122.bmp" ] || fail "the station example left a PNG channel set alone"
[ -s "$work/published/folderpass.RGB122.bmp" ] || fail "the station example left a decoder's pass folder alone"
rm "$work/published/pass_64.RGB122.bmp"
station || fail "the station example failed on its second run"
[ ! -e "$work/published/pass_64.RGB122.bmp" ] || fail "the station example processed a pass twice"
echo "package-test: the station example processed the finished pass once"
