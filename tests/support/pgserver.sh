#!/usr/bin/env bash
# A private PostgreSQL server for the tests, reachable only through a socket in its directory.
#   pgserver.sh start DIR   initdb in DIR/data, start the server (socket DIR/.s.PGSQL.5432)
#   pgserver.sh stop DIR    stop it and remove DIR
#   pgserver.sh down DIR    stop it, keeping its data (a server outage in a test)
#   pgserver.sh up DIR      start it again on the same data
# The server runs as an unprivileged account (krwmltest, created when the script runs as root,
# since the server refuses to run as root). Tests log in as "krwml" with the password in
# DIR/password (scram-sha-256), so the password path of the connection is exercised.
set -euo pipefail
cmd=${1:?start or stop}
dir=${2:?directory}
bindir=$(pg_config --bindir 2>/dev/null || true)
[ -x "$bindir/initdb" ] || bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_account() {
  if [ "$(id -u)" = 0 ]; then runuser -u krwmltest -- "$@"; else "$@"; fi
}
down() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_account "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
}
up() {
  as_account "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c port=5432 -c fsync=off -c max_connections=60" \
    >/dev/null
}
stop() {
  down
  rm -rf "$dir"
}
case "$cmd" in
start)
  stop
  if [ "$(id -u)" = 0 ] && ! id krwmltest >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin krwmltest
  fi
  mkdir -p "$dir"
  chmod 755 "$dir"
  printf 'krwml-test-password\n' >"$dir/password"
  if [ "$(id -u)" = 0 ]; then chown krwmltest "$dir" "$dir/password"; fi
  as_account "$bindir/initdb" -D "$dir/data" -U krwml --pwfile="$dir/password" \
    --auth=scram-sha-256 -E UTF8 --no-locale >"$dir/initdb.log" 2>&1
  up
  ;;
stop) stop ;;
down) down ;;
up) up ;;
*) echo "usage: $0 start|stop|down|up DIR" >&2; exit 2 ;;
esac
