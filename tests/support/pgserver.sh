#!/usr/bin/env bash
# A private PostgreSQL server for the tests, reachable only through a socket in its directory.
#   pgserver.sh start DIR   initdb, start the server; DIR/.s.PGSQL.5432 is its socket
#   pgserver.sh stop DIR    stop it and remove DIR and the server's files
#   pgserver.sh down DIR    stop it, keeping its data (a server outage in a test)
#   pgserver.sh up DIR      start it again on the same data
# The server runs as an unprivileged account (krwmltest, created when the script runs as root,
# since the server refuses to run as root). That account must reach its files whatever the
# modes of DIR's parents (a checkout under /root or in a mktemp directory is closed to it), so
# the files live in a directory of their own under /tmp and DIR is a symbolic link to it.
# Tests log in as "krwml" with the password in DIR/password (scram-sha-256), so the password
# path of the connection is exercised. A start that fails prints initdb's and the server's log.
#
# A server reached over a network too (tests/support/netns.sh) takes, at start, from the
# environment (kept in DIR/network for later starts):
#   KRWML_PGSERVER_NETNS   the network namespace the server runs in
#   KRWML_PGSERVER_LISTEN  its listen_addresses (otherwise none: the socket only)
#   KRWML_PGSERVER_TLS     a directory with server.crt and server.key: ssl=on, and logins from
#                          link-local addresses (169.254.0.0/16) only over TLS
set -euo pipefail
cmd=${1:?start or stop}
dir=${2:?directory}
bindir=$(pg_config --bindir 2>/dev/null || true)
[ -x "$bindir/initdb" ] || bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
# Runs a command as the server's account, inside the server's namespace once one is set, from
# / so that no tool trips over a working directory the account cannot enter.
as_account() {
  local in_netns=()
  if [ -n "${netns:-}" ]; then in_netns=(ip netns exec "$netns"); fi
  if [ "$(id -u)" = 0 ]; then
    (cd / && "${in_netns[@]}" runuser -u krwmltest -- "$@")
  else
    (cd / && "${in_netns[@]}" "$@")
  fi
}
# The server's own directory: where DIR points (DIR itself when it is a plain directory).
home() { readlink -f "$dir"; }
failed() {
  local log
  echo "pgserver.sh: $1" >&2
  for log in "$(home)/initdb.log" "$(home)/server.log"; do
    if [ -s "$log" ]; then
      echo "--- $log" >&2
      cat "$log" >&2
    fi
  done
  exit 1
}
down() {
  if [ -f "$(home)/data/postmaster.pid" ]; then
    as_account "$bindir/pg_ctl" -D "$(home)/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
}
up() {
  local server ssl=''
  server=$(home)
  netns='' listen='' tls=''
  if [ -f "$server/network" ]; then source "$server/network"; fi
  if [ -n "$tls" ]; then
    ssl="-c ssl=on -c ssl_cert_file='$server/tls/server.crt' -c ssl_key_file='$server/tls/server.key'"
  fi
  as_account "$bindir/pg_ctl" -D "$server/data" -l "$server/server.log" -w start \
    -o "-c listen_addresses='$listen' -c unix_socket_directories='$server' -c port=5432 -c fsync=off -c max_connections=60 $ssl" \
    >/dev/null 2>&1 || failed "the server in $server did not start"
}
# Keeps the network settings of the environment for every start, and lets TLS logins in.
configure_network() {
  local server
  server=$(home)
  printf 'netns=%q listen=%q tls=%q\n' "${KRWML_PGSERVER_NETNS:-}" "${KRWML_PGSERVER_LISTEN:-}" \
    "${KRWML_PGSERVER_TLS:-}" >"$server/network"
  if [ -n "${KRWML_PGSERVER_TLS:-}" ]; then
    mkdir -p "$server/tls"
    cp "$KRWML_PGSERVER_TLS/server.crt" "$KRWML_PGSERVER_TLS/server.key" "$server/tls/"
    chmod 600 "$server/tls/server.key"
    if [ "$(id -u)" = 0 ]; then chown -R krwmltest "$server/tls"; fi
    echo 'hostssl all all 169.254.0.0/16 scram-sha-256' >>"$server/data/pg_hba.conf"
  fi
}
stop() {
  [ -e "$dir" ] || [ -L "$dir" ] || return 0
  down
  [ ! -L "$dir" ] || rm -rf "$(home)"
  rm -rf "$dir"
}
case "$cmd" in
start)
  stop
  if [ "$(id -u)" = 0 ] && ! id krwmltest >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin krwmltest
  fi
  server=$(mktemp -d /tmp/krwml-pgserver.XXXXXX)
  chmod 755 "$server"
  mkdir -p "$(dirname "$dir")"
  ln -s "$server" "$dir"
  printf 'krwml-test-password\n' >"$server/password"
  if [ "$(id -u)" = 0 ]; then chown krwmltest "$server" "$server/password"; fi
  as_account "$bindir/initdb" -D "$server/data" -U krwml --pwfile="$server/password" \
    --auth=scram-sha-256 -E UTF8 --no-locale >"$server/initdb.log" 2>&1 ||
    failed "initdb in $server failed"
  configure_network
  up
  ;;
stop) stop ;;
down) down ;;
up) up ;;
*) echo "usage: $0 start|stop|down|up DIR" >&2; exit 2 ;;
esac
