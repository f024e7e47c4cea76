#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Proves CI on a fresh machine: makes a minimal Debian 12 root
# (debootstrap --variant=minbase bookworm, from the Debian mirror this machine
# uses), clones one commit of the repository into it at /ci/kestrava, puts a
# read-only view of the shared folder beside it at /ci/shared, and runs
# `CI=true bash .ci/run` there as root with no standard input and a bare
# environment. Prints the wall time and the exit status, and exits with it.
#
#   sudo bash tools/fresh-root-ci.sh [--keep] [--repo DIR] [--shared DIR] [--run CMD] [COMMIT]
#
# --run CMD runs CMD (with bash, in /ci/kestrava) instead of .ci/run, e.g.
# --run 'bash tools/arm64-package.sh'.
# COMMIT defaults to main's head (or HEAD when there is no main). The pristine
# root is made once and kept as a tarball in $FRESH_ROOT_CACHE (default
# /var/tmp/kestrava-fresh-root), together with the packages apt downloads, so
# a second run needs the network only for what changed. Each run unpacks the
# tarball into a new folder, which is removed afterwards unless --keep is
# given. JOBS, when set, is passed on to the build (tools/test.sh). The mounts
# live in a private mount namespace and are also undone on exit.
set -euo pipefail
# The whole script is one function, read before it runs, so that editing the
# file during a run (which takes minutes) cannot change the run.
main() {

usage() { grep -m1 '^#   sudo' "$0" | sed 's/^#  *//' >&2; exit 2; }
keep=no
repo=$(cd "$(dirname "$0")/.." && pwd)
shared=
commit=
run='bash .ci/run'
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=yes ;;
    --repo) repo=$2; shift ;;
    --shared) shared=$2; shift ;;
    --run) run=$2; shift ;;
    -h|--help) usage ;;
    -*) echo "fresh-root-ci: unknown option $1" >&2; usage ;;
    *) [ -z "$commit" ] || usage; commit=$1 ;;
  esac
  shift
done
[ "$(id -u)" -eq 0 ] || { echo "fresh-root-ci: run it as root (it uses debootstrap, mount and chroot)" >&2; exit 1; }
for tool in debootstrap unshare chroot git; do
  command -v "$tool" > /dev/null || { echo "fresh-root-ci: $tool is not installed" >&2; exit 1; }
done

if [ -z "$commit" ]; then
  commit=$(git -C "$repo" rev-parse --verify -q main || git -C "$repo" rev-parse HEAD)
else
  commit=$(git -C "$repo" rev-parse --verify "$commit^{commit}")
fi
if [ -z "$shared" ] && [ -d "$repo/../shared" ]; then shared=$(cd "$repo/../shared" && pwd); fi

# The mounts below must not reach the host: run again inside a private mount
# namespace, where they vanish with the process whatever happens.
if [ -z "${FRESH_ROOT_NAMESPACE:-}" ]; then
  args=(--repo "$repo"); [ -z "$shared" ] || args+=(--shared "$shared")
  [ "$keep" = no ] || args+=(--keep)
  args+=(--run "$run")
  exec env FRESH_ROOT_NAMESPACE=1 unshare --mount --propagation private bash "$0" "${args[@]}" "$commit"
fi

# The Debian mirror of this machine's apt sources (one-line or deb822 form).
mirror_of() {
  local suite=$1
  {
    cat /etc/apt/sources.list 2> /dev/null
    cat /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2> /dev/null
    true
  } | awk -v suite="$suite" '
      /^deb[ \t]/ { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i ~ /:\/\//) { if ($(i+1) == suite) { print $i; exit } break } }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite && uri != "") { print uri; exit } }
      /^$/ { uri = "" }'
}
mirror=$(mirror_of bookworm)
[ -n "$mirror" ] || { echo "fresh-root-ci: no Debian bookworm mirror in /etc/apt/sources.list(.d)" >&2; exit 1; }
security=$(mirror_of bookworm-security)
updates=$(mirror_of bookworm-updates)

cache=${FRESH_ROOT_CACHE:-/var/tmp/kestrava-fresh-root}
mkdir -p "$cache/archives/partial"
pristine=$cache/bookworm-minbase.tar
if [ ! -s "$pristine" ]; then
  echo "fresh-root-ci: making the pristine root from $mirror (once)"
  staging=$(mktemp -d "$cache/staging.XXXXXX")
  debootstrap --variant=minbase bookworm "$staging" "$mirror" > "$cache/debootstrap.log" 2>&1 \
    || { tail -20 "$cache/debootstrap.log" >&2; rm -rf "$staging"; exit 1; }
  rm -f "$staging"/var/cache/apt/archives/*.deb
  tar -C "$staging" --numeric-owner -cf "$pristine.partial" .
  mv "$pristine.partial" "$pristine"
  rm -rf "$staging"
fi

root=$(mktemp -d "$cache/root.XXXXXX")
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2> /dev/null || true; done
  if [ "$keep" = no ]; then rm -rf --one-file-system "$root"; else echo "fresh-root-ci: kept the root in $root"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mount_at() { mkdir -p "$root$2"; mount "${@:3}" "$1" "$root$2"; mounts+=("$root$2"); }

tar -C "$root" --numeric-owner -xf "$pristine"
chmod 0755 "$root"   # it is /, which apt's _apt user must enter
{
  printf 'Types: deb\nURIs: %s\nSuites: bookworm%s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" "${updates:+ bookworm-updates}"
  [ -z "$security" ] || printf '\nTypes: deb\nURIs: %s\nSuites: bookworm-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$security"
} > "$root/etc/apt/sources.list.d/debian.sources"
: > "$root/etc/apt/sources.list"
# A root thrown away after the run needs no fsync after every package.
echo force-unsafe-io > "$root/etc/dpkg/dpkg.cfg.d/kestrava-ci-unsafe-io"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2> /dev/null || true

mount_at proc /proc -t proc
mount_at sysfs /sys -t sysfs -o ro
mount_at tmpfs /dev -t tmpfs -o mode=0755,size=16m
for node in null zero full random urandom tty; do
  touch "$root/dev/$node"; mount --bind "/dev/$node" "$root/dev/$node"; mounts+=("$root/dev/$node")
done
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount_at devpts /dev/pts -t devpts -o newinstance,ptmxmode=0666,mode=0620
ln -s pts/ptmx "$root/dev/ptmx"
mount_at shm /dev/shm -t tmpfs -o mode=1777,size=1g
mount_at tmpfs /tmp -t tmpfs -o mode=1777,size=6g
mount_at "$cache/archives" /var/cache/apt/archives --bind

git clone -q --no-hardlinks "$repo" "$root/ci/kestrava"
git -C "$root/ci/kestrava" checkout -q --detach "$commit"
if [ -n "$shared" ]; then
  mount_at "$shared" /ci/shared --bind
  mount -o remount,bind,ro "$root/ci/shared"
fi

env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin CI=true)
[ -z "${JOBS:-}" ] || env+=("JOBS=$JOBS")
echo "fresh-root-ci: $(git -C "$repo" log -1 --format='%h %s' "$commit")"
echo "fresh-root-ci: running CI=true $run in $root/ci/kestrava"
start=$(date +%s)
status=0
chroot "$root" /usr/bin/env -i "${env[@]}" /bin/bash -c "cd /ci/kestrava && $run" < /dev/null || status=$?
elapsed=$(( $(date +%s) - start ))
# CPU time of everything the run started (user and system): divided by the
# cores of a smaller machine, about how long the run would take there.
cpu=$(awk '{ split($0, f, " "); print f[16] + f[17] }' /proc/$$/stat)
cpu=$(( cpu / $(getconf CLK_TCK) ))
printf 'fresh-root-ci: wall time %dm%02ds, CPU time %dm%02ds, exit status %d\n' \
  $((elapsed / 60)) $((elapsed % 60)) $((cpu / 60)) $((cpu % 60)) "$status"
exit "$status"
}
main "$@"
exit
