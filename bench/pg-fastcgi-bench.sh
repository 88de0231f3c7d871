#!/usr/bin/env bash
# Persistent (FastCGI) mode on the PostgreSQL backend against SQLite, in one run of one build
# (linked against shared libraries: statically linked programs carry no server backend):
#   sqlite   an installation on the SQLite files of its share directory
#   pgsql    an installation on a private PostgreSQL server (tests/support/pgserver.sh)
# Each installation is served by two FastCGI responders of the test program (spawn-fcgi)
# behind one lighttpd; wrk sends a signed-in user's request (cmd=whoami: session, user lookup,
# private store attach), then an ID allocation (cmd=newid: write lock, update, commit).
# Every response is checked (status 200 and the length of the first answer, an "ok"
# document). Reports req/s, p50 and p99 of each, and the ratio SQLite / server.
#   bench/pg-fastcgi-bench.sh [SECONDS] [CONNECTIONS]     (defaults 10 and 8)
# KRWML_BUILD names an existing build with -DKRWML_STATIC=OFF instead of making one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
connections=${2:-8}
for tool in wrk spawn-fcgi lighttpd; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
done
build=${KRWML_BUILD:-build/bench-pgfcgi}
if [ -z "${KRWML_BUILD:-}" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKRWML_STATIC=OFF -DKRWML_TESTS=OFF \
    -DKRWML_PLAYER=OFF >/dev/null
  cmake --build "$build" --target krwmltestcgi krwmladmin -j"$(nproc)" >/dev/null
fi
build=$(cd "$build" && pwd)
admin=$build/tools/krwmladmin

work=$(mktemp -d)
server=$work/server
cleanup() {
  for pid_file in "$work"/*.pid; do
    [ -f "$pid_file" ] && kill $(cat "$pid_file") 2>/dev/null
  done
  tests/support/pgserver.sh stop "$server" || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

tests/support/pgserver.sh start "$server"
password=$(cat "$server/password")
PGPASSWORD=$password psql -q -h "$server" -U krwml -d postgres -c 'CREATE DATABASE krwml'

declare -A key
install() {  # install NAME [app settings...]: the program, its data, a user and its session
  local name=$1 dir=$work/$1
  shift
  "$admin" init --new "$dir" >/dev/null
  if [ $# -gt 0 ]; then
    printf '%s\n' "$@" >> "$dir/krwmldata/app"
    "$admin" init --new "$dir" >/dev/null  # the server's stores
  fi
  cp "$build/tools/krwmltestcgi" "$dir/krwmltestcgi.exe"
  local user
  user=$("$admin" --dir "$dir" useradd taro taro@example.com)
  key[$name]=$("$admin" --dir "$dir" session "$user" secret)
  # Two responders sharing one socket, as a process manager starts them.
  spawn-fcgi -s "$work/$name.sock" -F 2 -P "$work/$name.spawn" -- "$dir/krwmltestcgi.exe" \
    > "$work/$name.spawn.log"
  # spawn-fcgi prints the responders' process ids; they are stopped at the end.
  grep -o '[0-9]\+' "$work/$name.spawn.log" | tr '\n' ' ' > "$work/$name.pid"
}
install sqlite
install pgsql dbtype=pgsql "dbhost=$server" dbport=5432 dbname=krwml dbuser=krwml \
  "dbpwd=$password"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/lighttpd.conf" <<CONF
server.document-root = "$work"
server.bind = "127.0.0.1"
server.port = $port
server.pid-file = "$work/lighttpd.pid"
server.errorlog = "$work/lighttpd.err"
server.modules = ("mod_fastcgi")
fastcgi.server = (
  "/sqlite/krwmltestcgi.exe" => (("socket" => "$work/sqlite.sock", "check-local" => "disable")),
  "/pgsql/krwmltestcgi.exe" => (("socket" => "$work/pgsql.sock", "check-local" => "disable")),
)
CONF
lighttpd -f "$work/lighttpd.conf"
for _ in $(seq 100); do [ -f "$work/lighttpd.pid" ] && break; sleep 0.05; done

. bench/checked-wrk.sh

run() {  # run NAME CMD: wrk against installation NAME with command CMD
  local url="http://127.0.0.1:$port/$1/krwmltestcgi.exe?cmd=$2" cookie="Cookie: krwmlsid=${key[$1]}"
  local length
  length=$(curl -s -H "$cookie" -o "$work/first" -w '%{size_download}' "$url")
  if ! grep -q '<status>ok</status>' "$work/first"; then
    echo "$1 $2: unexpected answer:" >&2; cat "$work/first" >&2; exit 1
  fi
  # The ID allocation answers a new ID each time: its length stays while the IDs keep their digits.
  checked_wrk "$work/$1-$2.txt" "$length" -t2 -c"$connections" -d"${seconds}s" -H "$cookie" "$url"
}
for cmd in whoami newid; do
  run sqlite $cmd
  run pgsql $cmd
done

python3 - "$work" "$seconds" "$connections" <<'PY'
import re, sys
work, seconds, connections = sys.argv[1:]
def read(name):
    text = open("%s/%s.txt" % (work, name)).read()
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
    def pct(p):
        value, unit = re.search(r"\s%s%%\s+([\d.]+)(us|ms|s)" % p, text).groups()
        return float(value) * {"us": 0.001, "ms": 1, "s": 1000}[unit]
    return rps, pct(50), pct(99)
print("FastCGI x2 per installation, %s s, %s connections, every response checked" %
      (seconds, connections))
print("%-14s %10s %9s %9s" % ("", "req/s", "p50 ms", "p99 ms"))
for cmd in ("whoami", "newid"):
    sqlite, pgsql = read("sqlite-" + cmd), read("pgsql-" + cmd)
    for label, row in (("sqlite " + cmd, sqlite), ("pgsql " + cmd, pgsql)):
        print("%-14s %10.1f %9.2f %9.2f" % ((label,) + row))
    print("%-14s SQLite / server = %.2fx (goal <= 1.5x)" % (cmd, sqlite[0] / pgsql[0]))
PY
