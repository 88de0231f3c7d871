#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a given time.
#   scripts/fuzz.sh SECONDS [TARGET...]
# TARGET is a short name (getinput, session, ...) or fuzz_<name>; none means every target of
# fuzz/. The build goes to build/fuzz (clang, coverage, address and undefined-behaviour
# sanitizers). Each target runs on a scratch copy of its seed corpus fuzz/corpus/<name>/, so
# the repository's corpus never changes. Per target it prints the executions, the coverage
# (cov and ft from libFuzzer's last status line), the corpus size and whether a crash, leak,
# time-out or out-of-memory was found; the inputs that caused one are kept in
# build/fuzz/findings/. Exits non-zero when any target found something or failed to run.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift

root=$(pwd)
build=$root/build/fuzz
findings=$build/findings

# The longest input each target is given: room for the structures it parses (a multipart
# body spanning several reads, template lines past the engine's piece size), no more.
max_len_of() {
  case "$1" in
    getinput) echo 32768 ;;
    template | htmlconv) echo 16384 ;;
    settings) echo 8192 ;;
    codeconv | urldecode | getcookie) echo 4096 ;;
    session) echo 2048 ;;
    date) echo 256 ;;
    *) echo 4096 ;;
  esac
}

targets=()
if [ $# -eq 0 ]; then
  for src in fuzz/*_*.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name#*_}")
  done
else
  for target in "$@"; do
    targets+=("${target#fuzz_}")
  done
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKRWML_FUZZ=ON -DKRWML_TESTS=OFF >/dev/null
if ! cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >"$build/build.log" 2>&1; then
  tail -40 "$build/build.log" >&2
  echo "fuzz build failed (whole log: $build/build.log)" >&2
  exit 1
fi

# Scratch space on tmpfs when there is one: the targets write and sync small files on every
# run, which a disk turns into the bottleneck.
scratch_root=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch_root=/dev/shm
fi
scratch=$(mktemp -d "$scratch_root/krwml-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$findings"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
passed=0
failed_targets=0
for target in "${targets[@]}"; do
  work=$scratch/$target
  mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
  if [ -d "fuzz/corpus/$target" ]; then
    cp -R "fuzz/corpus/$target/." "$work/corpus/"
  fi
  log=$work/log
  rc=0
  started=$SECONDS
  # The outer time-out only guards against a target that hangs outside libFuzzer's control.
  TMPDIR=$work/tmp timeout $((seconds + 300)) "$build/fuzz/fuzz_$target" "$work/corpus" \
    -max_total_time="$seconds" -max_len="$(max_len_of "$target")" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    >"$log" 2>&1 || rc=$?
  elapsed=$((SECONDS - started))

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$last")

  found=()
  for artifact in "$work"/artifacts/*; do
    [ -e "$artifact" ] || continue
    kind=$(basename "$artifact")
    kind=${kind%%-*}
    case "$kind" in
      crash | leak | timeout | oom) found+=("$kind") ;;
      *) continue ;;
    esac
    cp "$artifact" "$findings/$target-$(basename "$artifact")"
  done
  verdict="no crash, leak or time-out"
  failed=0
  if [ ${#found[@]} -gt 0 ]; then
    verdict="FOUND ${found[*]} (inputs in $findings)"
    failed=1
  elif [ "$rc" -ne 0 ]; then
    verdict="FAILED with exit status $rc"
    failed=1
  fi
  printf '%-10s %ss  executions %s  cov %s  ft %s  corpus %s  %s\n' "$target" "$elapsed" \
    "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$verdict"
  if [ "$failed" -eq 0 ]; then
    passed=$((passed + 1))
  else
    status=1
    failed_targets=$((failed_targets + 1))
    grep -E 'ERROR|SUMMARY|fuzz check failed|runtime error' "$log" | head -20 >&2 || true
  fi
done
echo "fuzz: $passed passed, $failed_targets failed"
exit $status
