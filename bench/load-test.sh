#!/usr/bin/env bash
# Load test: wrk against lighttpd, GET of the entry page without session, in one run:
#   floor CGI       bench/floor/floor.c under mod_cgi (the same response bytes from a file, the
#                   same database file opened; linked statically)
#   CGI             krwmlflash.exe as `cmake --install` ships it, under mod_cgi
#   FastCGI         the same binary as two FastCGI responders lighttpd starts (mod_fastcgi)
#   FastCGI, no cache   the same with KRWML_NOCACHE=1 in the responders' environment: nothing
#                   kept between requests (files re-read, database reopened per request)
#   static file     the page's bytes as a file lighttpd serves itself
#   bench/load-test.sh [SECONDS] [CONNECTIONS]     (defaults 10 and 8)
# Every response is checked (status 200 and the expected body length, counted by a wrk
# script). Reports requests per second, p50/p99 latency, the ratio to the floor, and the CPU
# time per request of the FastCGI responders with and without their caches (user + system, the
# ones that ended included);
# checks that no file was left behind in the installation.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
connections=${2:-8}
build=build/bench-load
work=$(mktemp -d)
cleanup() {
  for pid_file in "$work"/state-*/lighttpd.pid; do
    [ -f "$pid_file" ] && kill "$(cat "$pid_file")" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

scripts/install-deps.sh --run
command -v wrk >/dev/null || { apt-get install -y -qq wrk >/dev/null; }
sqlite_a=$(find /usr/lib /usr/lib64 -name libsqlite3.a 2>/dev/null | head -1)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKRWML_TESTS=OFF \
  -DKRWML_SHARE_DIR="$work/share/" >/dev/null
cmake --build "$build" --target krwmlflash krwmladmin krwmlplayer -j"$(nproc)" >/dev/null
cmake --install "$build" --prefix "$work/prefix" >/dev/null

program_dir=$(dirname "$(find "$work/prefix" -name krwmlflash.exe)")
"$work/prefix/bin/krwmladmin" init "$program_dir" >/dev/null
mkdir -p "$work/htdocs"
db=$work/share/db/krwmlcom.db
REQUEST_METHOD=GET QUERY_STRING= SCRIPT_FILENAME="$program_dir/krwmlflash.exe" \
  "$program_dir/krwmlflash.exe" > "$work/response"
cc -O2 -static -DFLOOR_RESPONSE="\"$work/response\"" -DFLOOR_DATABASE="\"$db\"" \
  -o "$program_dir/krwmlfloor.exe" bench/floor/floor.c "$sqlite_a" -lm -lpthread 2>/dev/null
# The page without its header block, as a static file.
python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(d.split(b"\n\n",1)[1])' \
  "$work/response" "$work/htdocs/page.html"
page_length=$(stat -c %s "$work/htdocs/page.html")
before=$(find "$program_dir" "$work/share" | sort)

cgi_port=$(scripts/serve.sh "$program_dir" "$work/htdocs" "$work/state-cgi")
fcgi_port=$(KRWML_FASTCGI=1 scripts/serve.sh "$program_dir" "$work/htdocs" "$work/state-fcgi")
fcgi_server=$(cat "$work/state-fcgi/lighttpd.pid")
# lighttpd hands its own environment to the responders it starts.
nocache_port=$(KRWML_NOCACHE=1 KRWML_FASTCGI=1 scripts/serve.sh "$program_dir" "$work/htdocs" \
  "$work/state-nocache")
nocache_server=$(cat "$work/state-nocache/lighttpd.pid")

. bench/checked-wrk.sh

# CPU ticks of the FastCGI responders of lighttpd SERVER-PID: the running ones, and those
# lighttpd has reaped.
responder_ticks() {
  local ticks
  ticks=$(awk '{print $16 + $17}' "/proc/$1/stat")
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    ticks=$((ticks + $(awk '{print $14 + $15}' "/proc/$child/stat" 2>/dev/null || echo 0)))
  done
  echo "$ticks"
}

run() {  # name url expected-body-length
  checked_wrk "$work/$1.txt" "$3" -t2 -c"$connections" -d"${seconds}s" "$2"
}
run floor "http://127.0.0.1:$cgi_port/cgi-bin/krwmlfloor.exe" "$page_length"
run cgi "http://127.0.0.1:$cgi_port/cgi-bin/krwmlflash.exe" "$page_length"
ticks_before=$(responder_ticks "$fcgi_server")
run fastcgi "http://127.0.0.1:$fcgi_port/cgi-bin/krwmlflash.exe" "$page_length"
ticks=$(($(responder_ticks "$fcgi_server") - ticks_before))
ticks_before=$(responder_ticks "$nocache_server")
run nocache "http://127.0.0.1:$nocache_port/cgi-bin/krwmlflash.exe" "$page_length"
nocache_ticks=$(($(responder_ticks "$nocache_server") - ticks_before))
run static "http://127.0.0.1:$cgi_port/page.html" "$page_length"
after=$(find "$program_dir" "$work/share" | sort)
if [ "$before" != "$after" ]; then
  echo "files left behind:" >&2; diff <(echo "$before") <(echo "$after") >&2; exit 1
fi

python3 - "$work" "$seconds" "$connections" "$ticks" "$nocache_ticks" "$(getconf CLK_TCK)" <<'PY'
import re, sys
work, seconds, connections, ticks, nocache_ticks, hz = sys.argv[1:]
def read(name):
    text = open("%s/%s.txt" % (work, name)).read()
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
    total = int(re.search(r"(\d+) requests in", text).group(1))
    def pct(p):
        value, unit = re.search(r"\s%s%%\s+([\d.]+)(us|ms|s)" % p, text).groups()
        return float(value) * {"us": 0.001, "ms": 1, "s": 1000}[unit]
    return rps, total, pct(50), pct(99)
rows = [(label, read(name)) for name, label in (
    ("floor", "floor CGI"), ("cgi", "CGI"), ("fastcgi", "FastCGI x2"),
    ("nocache", "no cache x2"), ("static", "static file"))]
floor = rows[0][1][0]
print("load: %s s, %s connections, every response 200 with the page's length, no file left behind"
      % (seconds, connections))
print("%-12s %10s %10s %9s %9s %8s" % ("", "req/s", "requests", "p50 ms", "p99 ms", "x floor"))
for label, (rps, total, p50, p99) in rows:
    print("%-12s %10.1f %10d %9.2f %9.2f %8.1f" % (label, rps, total, p50, p99, rps / floor))
for label, row, used in (("with caches", rows[2], ticks), ("without caches", rows[3], nocache_ticks)):
    print("FastCGI responders %s: %.1f us CPU per request" %
          (label, int(used) / int(hz) * 1e6 / row[1][1]))
print("FastCGI x2 / floor CGI: %.1fx (goal 30x)" % (rows[2][1][0] / floor))
PY
