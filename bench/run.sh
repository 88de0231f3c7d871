#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all, each against its baseline measured in
# the same run, then the per-request benchmark against the floor program and the load test.
#   bench/run.sh              everything
#   bench/run.sh --quick      the in-process benchmarks only
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKRWML_BENCH=ON -DKRWML_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
for bench in $(find "$build/bench" -maxdepth 1 -name 'bench_*' -type f -executable | sort); do
  echo "== $(basename "$bench")"
  "$bench"
done
if [ "${1:-}" != "--quick" ]; then
  echo "== per request"
  bench/request-bench.sh
  echo "== load"
  bench/load-test.sh
fi
