#!/usr/bin/env bash
# pgserver.sh from a directory other accounts cannot enter (as a checkout under /root or in a
# mktemp directory lies): the server starts, takes a login, and stop removes all it made. A
# start that fails shows why: initdb's own words reach the caller.
#   pgserver_test.sh WORKDIR
set -euo pipefail
script=$(dirname "$0")/pgserver.sh
work=${1:?work directory}
rm -rf "$work"
mkdir -p "$work/closed"
chmod 700 "$work"
# The refusing initdb runs as the server's account too: it must lie where that account reaches.
fake=$(mktemp -d /tmp/krwml-fakepg.XXXXXX)
cleanup() {
  "$script" stop "$work/closed/server" >/dev/null 2>&1 || true
  "$script" stop "$work/closed/failing" >/dev/null 2>&1 || true
  rm -rf "$fake" "$work"
}
trap cleanup EXIT

"$script" start "$work/closed/server"
server=$(readlink -f "$work/closed/server")
PGPASSWORD=$(cat "$work/closed/server/password") \
  psql -X -h "$work/closed/server" -U krwml -d postgres -tAc 'SELECT 41 + 1' | grep -qx 42
"$script" stop "$work/closed/server"
for gone in "$work/closed/server" "$server"; do
  if [ -e "$gone" ] || [ -L "$gone" ]; then
    echo "stop left $gone behind" >&2
    exit 1
  fi
done

# An initdb that refuses: the start fails and passes on what it said.
mkdir -p "$fake/bin"
printf '#!/bin/sh\necho %s\n' "$fake/bin" >"$fake/pg_config"
printf '#!/bin/sh\necho "initdb: error: the reason it gave" >&2\nexit 1\n' >"$fake/bin/initdb"
chmod 755 "$fake" "$fake/bin" "$fake/pg_config" "$fake/bin/initdb"
if output=$(PATH="$fake:$PATH" "$script" start "$work/closed/failing" 2>&1); then
  echo "a start whose initdb failed succeeded" >&2
  exit 1
fi
grep -q "initdb: error: the reason it gave" <<<"$output" || {
  echo "the failed start did not show initdb's output:" >&2
  echo "$output" >&2
  exit 1
}
"$script" stop "$work/closed/failing"
echo "ok"
