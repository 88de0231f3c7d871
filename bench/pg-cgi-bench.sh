#!/usr/bin/env bash
# Per-request cost of the PostgreSQL backend in CGI mode, against SQLite in the same run.
#   bench/pg-cgi-bench.sh [RUNS]     (default 200 runs per request and installation)
# Three installations of one build (the programs linked against shared libraries, since
# statically linked ones carry no server backend; KRWML_BUILD names an existing such build):
#   sqlite     the SQLite files of the share directory
#   pgsql      a private PostgreSQL server, a new connection (login) per request
#   pgbouncer  the same server through pgbouncer in session pooling (deploy/pgbouncer.ini.in)
# Two requests of a signed-in user, run as the web server runs a CGI (hyperfine, no shell):
#   whoami     user lookup and private store attach (reads)
#   newid      an ID allocation (write lock, update, commit)
# With KRWML_STATIC_BUILD naming a default (statically linked) build, its program on the SQLite
# installation is measured too: what the default installation pays per request.
# Every installation's answers are checked before timing. Needs pgbouncer and hyperfine
# (apt-get install pgbouncer hyperfine).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}
for tool in pgbouncer hyperfine; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
done
build=${KRWML_BUILD:-build/bench-pgcgi}
if [ -z "${KRWML_BUILD:-}" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKRWML_STATIC=OFF -DKRWML_TESTS=OFF >/dev/null
  cmake --build "$build" --target krwmltestcgi krwmladmin -j"$(nproc)" >/dev/null
fi
build=$(cd "$build" && pwd)
program=$build/tools/krwmltestcgi
admin=$build/tools/krwmladmin

work=$(mktemp -d)
server=$work/server
bouncer=$work/bouncer
cleanup() {
  [ -f "$bouncer/pgbouncer.pid" ] && kill "$(cat "$bouncer/pgbouncer.pid")" 2>/dev/null || true
  tests/support/pgserver.sh stop "$server" || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

# The server (socket only, SCRAM logins as "krwml") and the suite's database on it.
tests/support/pgserver.sh start "$server"
password=$(cat "$server/password")
PGPASSWORD=$password psql -q -h "$server" -U krwml -d postgres -c 'CREATE DATABASE krwml'

# pgbouncer on its own socket, run as the server's unprivileged account (it refuses root).
mkdir -p "$bouncer"
printf '"krwml" "%s"\n' "$password" > "$bouncer/userlist.txt"
sed -e "s|@DB_HOST@|$server|g" -e "s|@DB_PORT@|5432|g" -e "s|@DB_NAME@|krwml|g" \
    -e "s|@LISTEN_ADDR@||g" -e "s|@PORT@|6432|g" -e "s|@SOCKET_DIR@|$bouncer|g" \
    -e "s|@AUTH_FILE@|$bouncer/userlist.txt|g" -e "s|@STATE_DIR@|$bouncer|g" \
    deploy/pgbouncer.ini.in > "$bouncer/pgbouncer.ini"
as_account() { if [ "$(id -u)" = 0 ]; then runuser -u krwmltest -- "$@"; else "$@"; fi; }
if [ "$(id -u)" = 0 ]; then chown -R krwmltest "$bouncer"; chmod 600 "$bouncer/userlist.txt"; fi
as_account pgbouncer -d "$bouncer/pgbouncer.ini"
for _ in $(seq 100); do [ -S "$bouncer/.s.PGSQL.6432" ] && break; sleep 0.1; done

# One installation per backend, laid out by krwmladmin, with a user and its session.
declare -A key
install() {  # install NAME [app settings...]
  local dir=$work/$1
  shift
  "$admin" init --new "$dir" >/dev/null
  if [ $# -gt 0 ]; then
    printf '%s\n' "$@" >> "$dir/krwmldata/app"
    "$admin" init --new "$dir" >/dev/null  # the server's stores (kept when they exist)
  fi
}
install sqlite
install pgsql dbtype=pgsql "dbhost=$server" dbport=5432 dbname=krwml dbuser=krwml "dbpwd=$password"
install pgbouncer dbtype=pgsql "dbhost=$bouncer" dbport=6432 dbname=krwml dbuser=krwml \
  "dbpwd=$password"
user_sqlite=$("$admin" --dir "$work/sqlite" useradd taro taro@example.com)
user_server=$("$admin" --dir "$work/pgsql" useradd taro taro@example.com)
key[sqlite]=$("$admin" --dir "$work/sqlite" session "$user_sqlite" secret)
key[pgsql]=$("$admin" --dir "$work/pgsql" session "$user_server" secret)
key[pgbouncer]=$("$admin" --dir "$work/pgbouncer" session "$user_server" secret)

request() {  # request NAME CMD [PROGRAM]: the command line of one CGI request
  echo "env REQUEST_METHOD=GET QUERY_STRING=cmd=$2 SCRIPT_FILENAME=$work/$1/krwmltestcgi.exe" \
       "HTTP_COOKIE=krwmlsid=${key[$1]} ${3:-$program}"
}
if [ -n "${KRWML_STATIC_BUILD:-}" ]; then
  static_program=$(cd "$KRWML_STATIC_BUILD" && pwd)/tools/krwmltestcgi
fi
check() {  # check COMMAND-LINE: the answer must be an "ok" document
  # shellcheck disable=SC2046
  if ! $1 | grep -q '<status>ok</status>'; then
    echo "unexpected answer of $1:" >&2
    $1 >&2
    exit 1
  fi
}
for cmd in whoami newid; do
  for name in sqlite pgsql pgbouncer; do check "$(request "$name" "$cmd")"; done
  if [ -n "${static_program:-}" ]; then check "$(request sqlite "$cmd" "$static_program")"; fi
done

static_run=()
echo "runs: $runs per request; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wall: median per request; cpu: the program's user + system time (the server's not included)"
for cmd in whoami newid; do
  if [ -n "${static_program:-}" ]; then
    static_run=(-n sqlite-static "$(request sqlite "$cmd" "$static_program")")
  fi
  hyperfine -N --warmup 10 --runs "$runs" --style none --export-json "$work/$cmd.json" \
    -n sqlite "$(request sqlite "$cmd")" -n pgsql "$(request pgsql "$cmd")" \
    -n pgbouncer "$(request pgbouncer "$cmd")" "${static_run[@]}" >/dev/null
  python3 - "$cmd" "$work/$cmd.json" <<'PY'
import json, statistics, sys
cmd, path = sys.argv[1:]
results = json.load(open(path))["results"]
base = statistics.median(results[0]["times"])
for r in results:
    wall = statistics.median(r["times"])
    print(f"{cmd:7} {r['command']:13} wall {wall * 1e3:7.2f} ms  ({wall / base:4.2f}x sqlite)"
          f"  cpu {(r['user'] + r['system']) * 1e3:6.2f} ms  {1 / wall:7.1f} req/s per process")
PY
done
