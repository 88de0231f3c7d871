#!/usr/bin/env bash
# Installs with apt-get whatever the build and the tests need and the machine lacks.
set -euo pipefail
need=()
for pkg in cmake g++ make libgtest-dev libsqlite3-dev sqlite3 libbenchmark-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
