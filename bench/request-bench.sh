#!/usr/bin/env bash
# Per-request benchmark of krwmlflash.exe: a GET without session on a demo installation,
# against the floor program (bench/floor/floor.c: writes the same response bytes from a file
# and opens the same database file), both measured in the same run.
#   bench/request-bench.sh [RUNS]      (default 200 paired runs)
# Reports the median wall time of paired runs, instructions (valgrind callgrind) and peak RSS
# of each, and the ratios. The program measured is the one `cmake --install` ships from the
# default build (linked statically); the floor is linked statically as well.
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
  -DKRWML_SHARE_DIR="$work/share/" >/dev/null
cmake --build "$build" --target krwmlflash krwmladmin krwmlplayer -j"$(nproc)" >/dev/null
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cc -O2 -static -o "$work/floor" bench/floor/floor.c "$sqlite_a" -lm -lpthread 2>/dev/null
# A tiny static launcher times one run from fork to exit and reports the child's peak RSS;
# being small itself, it adds little to the RSS the child inherits until its exec.
cat > "$work/launch.c" <<'C'
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <fcntl.h>
int main(int argc, char** argv) {
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &b);
    printf("%lld %ld %d\n", (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec),
           usage.ru_maxrss, status);
    return 0;
}
C
cc -O2 -static -o "$work/launch" "$work/launch.c"

# The installation as the README lays it out: the installed program's directory, the share
# directory made by the installed tool.
root=$(dirname "$(find "$work/prefix" -name krwmlflash.exe)")
"$work/prefix/bin/krwmladmin" init "$root" >/dev/null

export REQUEST_METHOD=GET QUERY_STRING= SCRIPT_FILENAME="$root/krwmlflash.exe"
"$root/krwmlflash.exe" > "$work/response"
grep -q '^Content-Type: text/html' "$work/response" || { echo "unexpected response" >&2; exit 1; }
db=$work/share/db/krwmlcom.db
cmp -s "$work/response" <("$work/floor" "$work/response" "$db") || { echo "floor differs" >&2; exit 1; }

instructions() {  # instructions of one run of "$@"
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}
ir_prog=$(instructions "$root/krwmlflash.exe")
ir_floor=$(instructions "$work/floor" "$work/response" "$db")

python3 - "$runs" "$work/launch" "$root/krwmlflash.exe" "$work/floor" "$work/response" "$db" \
  "$ir_prog" "$ir_floor" <<'PY'
import statistics, subprocess, sys
runs, launch, prog, floor, response, db, ir_prog, ir_floor = sys.argv[1:]
runs = int(runs)
def once(argv):
    out = subprocess.run([launch] + argv, capture_output=True, text=True, check=True).stdout
    elapsed, rss, status = (int(x) for x in out.split())
    if status != 0:
        sys.exit(f"{argv[0]} exited with status {status}")
    return elapsed, rss
prog_t, floor_t, prog_rss, floor_rss = [], [], 0, 0
for i in range(runs):  # paired, alternating which goes first
    pair = [(True, [prog]), (False, [floor, response, db])]
    if i % 2:
        pair.reverse()
    for is_prog, argv in pair:
        t, rss = once(argv)
        if is_prog:
            prog_t.append(t)
            prog_rss = max(prog_rss, rss)
        else:
            floor_t.append(t)
            floor_rss = max(floor_rss, rss)
mp, mf = statistics.median(prog_t), statistics.median(floor_t)
ratios = statistics.median(p / f for p, f in zip(prog_t, floor_t))
print(f"runs: {runs} paired")
print(f"wall (median)  krwmlflash.exe {mp/1e3:8.1f} us    floor {mf/1e3:8.1f} us    "
      f"ratio {mp/mf:.2f} (median of paired ratios {ratios:.2f})")
print(f"instructions   krwmlflash.exe {int(ir_prog):>10}  floor {int(ir_floor):>10}  "
      f"ratio {int(ir_prog)/int(ir_floor):.2f}")
print(f"peak RSS       krwmlflash.exe {prog_rss/1024:8.2f} MiB  floor {floor_rss/1024:8.2f} MiB")
PY
