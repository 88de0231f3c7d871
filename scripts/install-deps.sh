#!/usr/bin/env bash
# Installs with apt-get whatever the build, the tests and the demo need and the machine lacks.
#   scripts/install-deps.sh          everything the tests need
#   scripts/install-deps.sh --run    only what building and serving the demo needs
set -euo pipefail
pkgs=(cmake g++ make libsqlite3-dev libfcgi-dev sqlite3 libpq-dev lighttpd curl python3 npm)
if [ "${1:-}" != "--run" ]; then
  pkgs+=(libgtest-dev libbenchmark-dev clang libclang-rt-dev valgrind chromium fonts-ipafont-gothic apache2
         ccache libfcgi-bin spawn-fcgi nginx-light postgresql dpkg-dev debhelper lintian mmdebstrap systemd-container)
fi
need=()
for pkg in "${pkgs[@]}"; do
  # An npm that came with another Node.js package (whose package conflicts with Debian's npm)
  # fetches the Flash player as well.
  if [ "$pkg" = npm ] && command -v npm >/dev/null; then
    continue
  fi
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}" >&2
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
