#!/usr/bin/env bash
# Builds and runs every test:
#   1. the normal build: unit, end-to-end, web-server, admin and browser tests;
#   2. the README's run command in a fresh copy of the repository (tests/readme), and the
#      Debian package in a clean root (tests/package/run.sh);
#   3. the same tests under AddressSanitizer + UndefinedBehaviorSanitizer (no browser);
#   4. the end-to-end table with every CGI run under valgrind;
#   5. every libFuzzer target on its corpus and a fixed number of mutations from a fixed seed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/ccache-launcher.sh
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "== normal build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRWML_TESTS=ON \
  "${cmake_launcher[@]}" >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure --no-tests=error -j"$jobs" | tee -a "$log"

echo "== README run command in a fresh copy"
python3 tests/readme/run_command.py

echo "== Debian package: build, lintian, install, serve, upgrade, remove, purge in a clean root"
tests/package/run.sh

echo "== sanitizer build"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DKRWML_SANITIZE=ON -DKRWML_BROWSER_TESTS=OFF \
  -DKRWML_TESTS=ON "${cmake_launcher[@]}" >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure --no-tests=error -j"$jobs" | tee -a "$log"

echo "== end-to-end table under valgrind"
# valgrind sees the heap only through the dynamic loader, so this build links the programs
# against shared libraries; its objects are the normal build's (the same flags, from ccache).
cmake -S . -B build/shared -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRWML_TESTS=ON -DKRWML_STATIC=OFF \
  -DKRWML_BROWSER_TESTS=OFF "${cmake_launcher[@]}" >/dev/null
cmake --build build/shared -j"$jobs"
export KRWML_CGI_WRAPPER="$(command -v valgrind) -q --error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite"
e2e_programs=$(find build/shared/tests -maxdepth 1 -name 'e2e_*' -type f -executable | sort)
if [ -z "$e2e_programs" ]; then
  echo "no end-to-end test programs in build/shared/tests" >&2
  exit 1
fi
for e2e in $e2e_programs; do
  "$e2e" --gtest_brief=1
done
unset KRWML_CGI_WRAPPER

echo "== fuzz corpus replay"
scripts/fuzz.sh --replay

# One closing line for both test runs: ctest's own lines are "... N tests failed out of M".
python3 - "$log" <<'PY'
import re, sys
total = failed = 0
for line in open(sys.argv[1], errors="replace"):
    m = re.search(r"(\d+) tests failed out of (\d+)", line)
    if m:
        failed += int(m.group(1)); total += int(m.group(2))
print("all: %d passed, %d failed" % (total - failed, failed))
PY
