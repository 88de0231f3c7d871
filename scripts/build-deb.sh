#!/usr/bin/env bash
# Builds the Debian package: scripts/build-deb.sh [OUTDIR]
# Installs what the build needs (apt-get: dpkg-dev, debhelper and debian/control's
# Build-Depends), builds a copy of the source tree (the files git knows) with
# dpkg-buildpackage -b -us -uc (tests off, in parallel, through ccache when installed) and
# leaves krwml_<version>_<arch>.deb in OUTDIR (default build/deb/). The version is the one
# project() in CMakeLists.txt names; debian/changelog's latest entry must carry it.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
out=$(realpath -m "${1:-build/deb}")

version=$(sed -n 's/^project(krwml VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "build-deb.sh: CMakeLists.txt: project() names no VERSION; the package takes its version from there" >&2
  exit 1
fi

missing=()
for pkg in dpkg-dev debhelper; do dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg"); done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if ! dpkg-checkbuilddeps debian/control 2>/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends "$repo" >/dev/null
fi

logged=$(dpkg-parsechangelog -l debian/changelog -S Version)
if [ "$logged" != "$version" ]; then
  echo "build-deb.sh: debian/changelog's latest entry is $logged, CMakeLists.txt's project() says $version: add an entry (dch -v $version)" >&2
  exit 1
fi

# dpkg-buildpackage writes its results beside the source directory: a copy under the output
# directory keeps the checkout and its parent clean.
work=$out/src
src=$work/krwml-$version
rm -rf "$work"
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$src"

export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc) nocheck noautodbgsym"
if command -v ccache >/dev/null 2>&1; then
  # debhelper gives the build a home of its own: name the caches of the real one.
  export CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
  export CCACHE_BASEDIR=$src CCACHE_NOHASHDIR=1
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
if command -v npm >/dev/null 2>&1; then
  export npm_config_cache=${npm_config_cache:-$(npm config get cache)}
fi
(cd "$src" && dpkg-buildpackage -b -us -uc)

deb=krwml_${version}_$(dpkg --print-architecture).deb
mv "$work/$deb" "$out/$deb"
rm -rf "$work"
echo "$out/$deb"
