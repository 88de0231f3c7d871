#!/usr/bin/env bash
# Load test: wrk against lighttpd serving krwmlflash.exe (GET of the entry page, no session)
# and, in the same run, the floor CGI (bench/floor/floor.c: the same response bytes from a
# file, the same database file opened). Both are linked statically.
#   bench/load-test.sh [SECONDS] [CONNECTIONS]     (defaults 10 and 8)
# Reports requests per second, p50/p99 latency, the ratio to the floor, and checks that every
# response was 200 and that no file was left behind in the share directory.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
connections=${2:-8}
build=build/bench-load
work=$(mktemp -d)
cleanup() {
  [ -f "$work/state/lighttpd.pid" ] && kill "$(cat "$work/state/lighttpd.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

scripts/install-deps.sh --run
command -v wrk >/dev/null || { apt-get install -y -qq wrk >/dev/null; }
sqlite_a=$(find /usr/lib /usr/lib64 -name libsqlite3.a 2>/dev/null | head -1)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKRWML_TESTS=OFF \
  -DCMAKE_EXE_LINKER_FLAGS="-static" -DSQLite3_LIBRARY="$sqlite_a" >/dev/null
cmake --build "$build" --target krwmlflash krwmladmin -j"$(nproc)" >/dev/null

program_dir=$work/cgi-bin
"$build/tools/krwmladmin" init "$program_dir" >/dev/null
cp "$build/krwmlflash.exe" "$program_dir/"
mkdir -p "$work/htdocs"
db=$program_dir/krwmldata/share/db/krwmlcom.db
REQUEST_METHOD=GET QUERY_STRING= SCRIPT_FILENAME="$program_dir/krwmlflash.exe" \
  "$program_dir/krwmlflash.exe" > "$work/response"
cc -O2 -static -DFLOOR_RESPONSE="\"$work/response\"" -DFLOOR_DATABASE="\"$db\"" \
  -o "$program_dir/krwmlfloor.exe" bench/floor/floor.c "$sqlite_a" -lm -lpthread
before=$(find "$program_dir" | sort)

port=$(scripts/serve.sh "$program_dir" "$work/htdocs" "$work/state")
run() {  # name url
  wrk -t2 -c"$connections" -d"${seconds}s" --latency "$2" > "$work/$1.txt"
  if grep -q "Non-2xx" "$work/$1.txt"; then echo "$1: responses other than 200:" >&2; cat "$work/$1.txt" >&2; exit 1; fi
}
run floor "http://127.0.0.1:$port/cgi-bin/krwmlfloor.exe"
run program "http://127.0.0.1:$port/cgi-bin/krwmlflash.exe"
status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/cgi-bin/krwmlflash.exe")
[ "$status" = 200 ] || { echo "program answered $status" >&2; exit 1; }
after=$(find "$program_dir" | sort)
if [ "$before" != "$after" ]; then
  echo "files left behind:" >&2; diff <(echo "$before") <(echo "$after") >&2; exit 1
fi

python3 - "$work/program.txt" "$work/floor.txt" "$seconds" "$connections" <<'PY'
import re, sys
def read(path):
    text = open(path).read()
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
    total = int(re.search(r"(\d+) requests in", text).group(1))
    def pct(p):
        value, unit = re.search(r"\s%s%%\s+([\d.]+)(us|ms|s)" % p, text).groups()
        return float(value) * {"us": 0.001, "ms": 1, "s": 1000}[unit]
    return rps, total, pct(50), pct(99)
prog, floor = read(sys.argv[1]), read(sys.argv[2])
print("load: %s s, %s connections, every response 200, no file left behind" % (sys.argv[3], sys.argv[4]))
print("%-14s %10s %10s %10s %10s" % ("", "req/s", "requests", "p50 ms", "p99 ms"))
for name, r in (("krwmlflash.exe", prog), ("floor", floor)):
    print("%-14s %10.1f %10d %10.2f %10.2f" % (name, r[0], r[1], r[2], r[3]))
print("ratio to the floor (req/s): %.2f" % (prog[0] / floor[0]))
PY
