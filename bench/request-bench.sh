#!/usr/bin/env bash
# Per-request benchmark of krwmlflash.exe: a GET without session on a demo installation,
# against the floor program (bench/floor/floor.c: writes the same response bytes from a file
# and opens the same database file), both measured in the same run.
#   bench/request-bench.sh [RUNS]      (default 200 paired runs)
# Reports the median wall time of paired runs, instructions (valgrind callgrind) and peak RSS
# of each, and the ratios. Both programs are linked statically (glibc, libstdc++, SQLite), so
# that neither pays the dynamic loader.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}
build=build/bench-request
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scripts/install-deps.sh
sqlite_a=$(find /usr/lib /usr/lib64 -name libsqlite3.a 2>/dev/null | head -1)
if [ -z "$sqlite_a" ]; then echo "libsqlite3.a not found (package libsqlite3-dev)" >&2; exit 1; fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKRWML_TESTS=OFF \
  -DCMAKE_EXE_LINKER_FLAGS="-static" -DSQLite3_LIBRARY="$sqlite_a" >/dev/null
cmake --build "$build" --target krwmlflash -j"$(nproc)" >/dev/null
cc -O2 -static -o "$work/floor" bench/floor/floor.c "$sqlite_a" -lm -lpthread

# The demo installation: the shipped data and the databases built from the schema.
root=$work/install
mkdir -p "$root/krwmldata/share/db"
cp -r dist/krwmldata dist/krwmllocal dist/krwmlpage "$root/"
for name in krwmlcom krwmlpri; do sqlite3 "$root/krwmldata/share/db/$name.db" < "dist/db/$name.sql"; done
cp "$build/krwmlflash.exe" "$root/"

export REQUEST_METHOD=GET QUERY_STRING= SCRIPT_FILENAME="$root/krwmlflash.exe"
"$root/krwmlflash.exe" > "$work/response"
grep -q '^Content-Type: text/html' "$work/response" || { echo "unexpected response" >&2; exit 1; }
db=$root/krwmldata/share/db/krwmlcom.db
cmp -s "$work/response" <("$work/floor" "$work/response" "$db") || { echo "floor differs" >&2; exit 1; }

instructions() {  # instructions of one run of "$@"
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}
ir_prog=$(instructions "$root/krwmlflash.exe")
ir_floor=$(instructions "$work/floor" "$work/response" "$db")

python3 - "$runs" "$root/krwmlflash.exe" "$work/floor" "$work/response" "$db" "$ir_prog" "$ir_floor" <<'PY'
import os, statistics, subprocess, sys, time
runs, prog, floor, response, db, ir_prog, ir_floor = sys.argv[1:]
runs = int(runs)
def once(argv):
    start = time.perf_counter_ns()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter_ns() - start
    if status != 0:
        sys.exit(f"{argv[0]} exited with {status}")
    return elapsed, usage.ru_maxrss
prog_t, floor_t, prog_rss, floor_rss = [], [], 0, 0
for i in range(runs):  # paired, alternating which goes first
    pair = [([prog], prog_t), ([floor, response, db], floor_t)]
    if i % 2:
        pair.reverse()
    for argv, times in pair:
        t, rss = once(argv)
        times.append(t)
        if argv[0] == prog:
            prog_rss = max(prog_rss, rss)
        else:
            floor_rss = max(floor_rss, rss)
mp, mf = statistics.median(prog_t), statistics.median(floor_t)
ratios = statistics.median(p / f for p, f in zip(prog_t, floor_t))
print(f"runs: {runs} paired")
print(f"wall (median)     krwmlflash.exe {mp/1e3:8.1f} us   floor {mf/1e3:8.1f} us   "
      f"ratio {mp/mf:.2f} (median of paired ratios {ratios:.2f})")
print(f"instructions      krwmlflash.exe {int(ir_prog):>10}   floor {int(ir_floor):>10}   "
      f"ratio {int(ir_prog)/int(ir_floor):.2f}")
print(f"peak RSS          krwmlflash.exe {prog_rss/1024:8.2f} MiB floor {floor_rss/1024:8.2f} MiB")
PY
