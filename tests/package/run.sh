#!/usr/bin/env bash
# The Debian package test: tests/package/run.sh [PACKAGE.deb]
# Builds the package (scripts/build-deb.sh) unless one is given, runs lintian on it (no error,
# no warning), and installs it into a clean Debian root made for the test from the package
# registry this machine's apt sources name (mmdebstrap; the root is cached under
# build/package-test/ by what it holds, so a rerun only unpacks it). tests/package/in_root.sh
# then runs inside the root, chrooted, in namespaces of its own (mounts, processes, a network
# with loopback only), which end with it: whatever it started ends, whatever it mounted goes.
# systemd is not the init there: the units are verified with systemd-analyze and their command
# lines run as the units would run them. Then, where systemd-nspawn can boot the root with
# systemd, tests/package/in_booted_root.sh runs the real units in it.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
state=$repo/build/package-test
mkdir -p "$state"
started=$SECONDS

deb=${1:-}
if [ -z "$deb" ]; then
  deb=$(scripts/build-deb.sh "$state/deb" | tail -n 1)
fi
deb=$(realpath "$deb")
built=$SECONDS

echo "== package test: lintian"
lintian --fail-on error,warning --display-info "$deb"
linted=$SECONDS

# The root: the package's dependencies, the three web servers, systemd's tools and curl, all
# installed beforehand, so the package's own install finds everything it needs in the root.
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
sources=$(python3 tests/package/host_sources.py "$suite")
depends=$(dpkg-deb -f "$deb" Depends | sed -e 's/([^)]*)//g' -e 's/ //g')
include="$depends,debian-archive-keyring,systemd,lighttpd,apache2,nginx,curl,iproute2"
key=$(printf '%s\n' "$suite" "$include" "$sources" | sha256sum | cut -c1-16)
tarball=$state/root-$key.tar
if [ ! -f "$tarball" ]; then
  echo "== package test: making the clean $suite root (kept as $tarball)"
  rm -f "$state"/root-*.tar
  # mmdebstrap writes a tarball to a name ending in .tar (a directory otherwise).
  mmdebstrap --quiet --variant=apt --include="$include" "$suite" "$state/making.tar" - <<<"$sources"
  mv "$state/making.tar" "$tarball"
fi
made=$SECONDS

root=$state/root
cleanup() {
  if [ -d "$root" ] && [[ $(findmnt -rn -o TARGET) != *"$root"* ]]; then
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
cleanup
mkdir "$root"
tar -xf "$tarball" -C "$root"
mkdir "$root/krwml-test"
cp tests/package/in_root.sh "$deb" "$root/krwml-test/"

# The package to upgrade to: the same files under a higher version, as a rebuild would give.
version=$(dpkg-deb -f "$deb" Version)
rebuilt=$(basename "${deb%%_"$version"_*}")_${version}+rebuilt_$(dpkg-deb -f "$deb" Architecture).deb
dpkg-deb -R "$deb" "$state/unpacked"
sed -i "s/^Version: .*/Version: $version+rebuilt/" "$state/unpacked/DEBIAN/control"
dpkg-deb --root-owner-group -Zgzip -b "$state/unpacked" "$root/krwml-test/$rebuilt" >/dev/null
rm -rf "$state/unpacked"

unshare --mount --pid --net --fork --kill-child -- /bin/bash -euc '
  root=$1
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/run"
  install -d -m 1777 "$root/run/lock"
  mount -t tmpfs tmpfs "$root/tmp"
  chroot "$root" /krwml-test/in_root.sh "$2" "$3"
' - "$root" "$(basename "$deb")" "$rebuilt"
tested=$SECONDS

# Where systemd can boot in the root (systemd-nspawn), the real units run too, in a fresh root.
if command -v systemd-nspawn >/dev/null 2>&1; then
  cleanup
  mkdir "$root"
  tar -xf "$tarball" -C "$root"
  mkdir "$root/krwml-test"
  cp tests/package/in_booted_root.sh "$deb" "$root/krwml-test/"
  # Stock configurations all listen on port 80: nginx serves, the other two stay off.
  ln -s /dev/null "$root/etc/systemd/system/apache2.service"
  ln -s /dev/null "$root/etc/systemd/system/lighttpd.service"
  systemd-nspawn --quiet --directory="$root" --register=no --keep-unit --private-network \
    --boot --console=pipe >"$state/nspawn.log" 2>&1 &
  nspawn=$!
  init=""
  for _ in $(seq 300); do
    init=$(pgrep -P "$nspawn" -x systemd || true)
    [ -n "$init" ] || ! kill -0 "$nspawn" 2>/dev/null || { sleep 0.1; continue; }
    break
  done
  if [ -n "$init" ]; then
    status=0
    nsenter --target "$init" --all /krwml-test/in_booted_root.sh "$(basename "$deb")" || status=$?
    kill "$nspawn"
    wait "$nspawn" || true
    [ "$status" = 0 ] || exit "$status"
  else
    kill "$nspawn" 2>/dev/null || true
    wait "$nspawn" || true
    echo "package test: systemd does not boot in the root here ($(tail -n 3 "$state/nspawn.log")):" \
      "the units were checked by systemd-analyze and their command lines run as above"
  fi
fi
echo "package test: $((SECONDS - started)) s (package build $((built - started)) s," \
  "lintian $((linted - built)) s, clean root $((made - linted)) s, in the root $((tested - made)) s," \
  "booted with systemd $((SECONDS - tested)) s)"
