#!/usr/bin/env bash
# Runs the README's commands on a brand-new Debian 12: a minimal system made with
# debootstrap (nothing installed but what debootstrap's minbase brings), this commit
# cloned into it, then, inside it, the test command (bash tools/test.sh), the Install
# section (the Debian package built and installed with apt, its programs run) and the web
# page's build and test (bash tools/test-web.sh, on Debian's own Node.js). A package the
# scripts use but do not install fails here, however much the machine running this has
# installed. Needs root (debootstrap, chroot, mounts).
#
# The empty system is made once and kept as a tarball in $TAVREL_FRESH_CACHE
# (/var/cache/tavrel-fresh by default), with the .deb files apt downloads inside it, so
# that later runs unpack it in seconds and download nothing twice; every run starts from
# the unpacked tarball, never from an earlier run's system.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "test-fresh-machine: needs root (debootstrap, chroot and mounts)" >&2
  exit 1
fi
mirror=${TAVREL_FRESH_MIRROR:-http://deb.debian.org/debian}
cache=${TAVREL_FRESH_CACHE:-/var/cache/tavrel-fresh}
mkdir -p "$cache/archives"
command -v debootstrap >/dev/null || bash tools/install-dependencies.sh debootstrap

empty=$cache/bookworm-minbase.tar
if [ ! -f "$empty" ]; then
  echo "test-fresh-machine: making a minimal Debian 12 (debootstrap --variant=minbase)"
  made=$(mktemp -d /var/tmp/tavrel-debootstrap-XXXXXX)
  chmod 755 "$made"
  debootstrap --variant=minbase bookworm "$made" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -20 "$cache/debootstrap.log" >&2; rm -rf "$made"; exit 1; }
  # As a Debian 12 installation has them: the point releases' updates and security.
  cat >"$made/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
  tar -C "$made" -cf "$empty.part" . && mv "$empty.part" "$empty"
  rm -rf "$made"
fi

root=$(mktemp -d /var/tmp/tavrel-fresh-XXXXXX)
mounts=()
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
tar -C "$root" -xf "$empty"
chmod 755 "$root"  # a system's root, open to every user (mktemp made it private)
# A mount of its own, as a machine's root is (the tests that hide /proc remount below it).
mount --bind "$root" "$root"
mounts+=("$root")
for place in proc sys dev dev/pts; do
  mount --bind "/$place" "$root/$place"
  mounts+=("$root/$place")
done
# Downloads kept between runs; apt's own cleaning after an install is turned off for them.
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
mounts+=("$root/var/cache/apt/archives")
rm -f "$root/etc/apt/apt.conf.d/docker-clean"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The commit under test, cloned as a person clones it (the clone made from outside: git
# is the one thing the README asks for before its commands).
git clone -q "$PWD" "$root/root/tavrel"
git -C "$root/root/tavrel" checkout -q "$(git rev-parse HEAD)"

echo "test-fresh-machine: the README's commands on the minimal system"
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 TERM=dumb /bin/bash -euo pipefail -c '
    cd /root/tavrel
    bash tools/test.sh
    # The Install section, as written.
    bash tools/build.sh && (cd build && cpack >/dev/null)
    apt-get install -y -qq ./build/tavrel_*_amd64.deb >/dev/null
    apt-get install -y -qq ./build/tavrel-gimp_*_amd64.deb >/dev/null
    pxgconv --version
    test -x /usr/bin/tavrel
    test -x /usr/lib/gimp/2.0/plug-ins/file-pxg/file-pxg
    # The web page, built with Debian 12'"'"'s own emscripten and Node.js, and tested in Chromium.
    bash tools/test-web.sh
  ' </dev/null
echo "test-fresh-machine: passed"
