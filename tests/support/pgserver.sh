#!/usr/bin/env bash
# A private PostgreSQL server for the tests, reachable only through a socket in its directory.
#   pgserver.sh start DIR   initdb in DIR/data, start the server (socket DIR/.s.PGSQL.5432)
#   pgserver.sh stop DIR    stop it and remove DIR
#   pgserver.sh down DIR    stop it, keeping its data (a server outage in a test)
#   pgserver.sh up DIR      start it again on the same data
# The server runs as an unprivileged account (krwmltest, created when the script runs as root,
# since the server refuses to run as root). Tests log in as "krwml" with the password in
# DIR/password (scram-sha-256), so the password path of the connection is exercised.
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
# Runs a command as the server's account, inside the server's namespace once one is set.
as_account() {
  local in_netns=()
  if [ -n "${netns:-}" ]; then in_netns=(ip netns exec "$netns"); fi
  if [ "$(id -u)" = 0 ]; then "${in_netns[@]}" runuser -u krwmltest -- "$@"; else "${in_netns[@]}" "$@"; fi
}
down() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_account "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
}
up() {
  netns='' listen='' tls=''
  if [ -f "$dir/network" ]; then source "$dir/network"; fi
  local ssl=''
  if [ -n "$tls" ]; then
    ssl="-c ssl=on -c ssl_cert_file='$dir/tls/server.crt' -c ssl_key_file='$dir/tls/server.key'"
  fi
  as_account "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start \
    -o "-c listen_addresses='$listen' -c unix_socket_directories='$dir' -c port=5432 -c fsync=off -c max_connections=60 $ssl" \
    >/dev/null
}
# Keeps the network settings of the environment for every start, and lets TLS logins in.
configure_network() {
  printf 'netns=%q listen=%q tls=%q\n' "${KRWML_PGSERVER_NETNS:-}" "${KRWML_PGSERVER_LISTEN:-}" \
    "${KRWML_PGSERVER_TLS:-}" >"$dir/network"
  if [ -n "${KRWML_PGSERVER_TLS:-}" ]; then
    mkdir -p "$dir/tls"
    cp "$KRWML_PGSERVER_TLS/server.crt" "$KRWML_PGSERVER_TLS/server.key" "$dir/tls/"
    chmod 600 "$dir/tls/server.key"
    if [ "$(id -u)" = 0 ]; then chown -R krwmltest "$dir/tls"; fi
    echo 'hostssl all all 169.254.0.0/16 scram-sha-256' >>"$dir/data/pg_hba.conf"
  fi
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
  configure_network
  up
  ;;
stop) stop ;;
down) down ;;
up) up ;;
*) echo "usage: $0 start|stop|down|up DIR" >&2; exit 2 ;;
esac
