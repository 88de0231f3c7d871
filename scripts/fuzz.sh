#!/usr/bin/env bash
# Builds the libFuzzer targets and runs them.
#   scripts/fuzz.sh SECONDS [TARGET...]   fuzz each target for SECONDS from a random seed
#   scripts/fuzz.sh --replay [TARGET...]  what the test command runs: nothing random or timed
# TARGET is a short name (getinput, session, ...) or fuzz_<name>; none means every target of
# fuzz/. The build goes to build/fuzz (clang, coverage, address and undefined-behaviour
# sanitizers).
#
# Fuzzing works on a scratch copy of the target's corpus fuzz/corpus/<name>/, so the
# repository's corpus never changes. The inputs that caused a crash, leak, time-out or
# out-of-memory are kept in build/fuzz/findings/. Each finding becomes a fix and a corpus
# file: once fixed, copy the input into fuzz/corpus/<name>/ under a name that says what it
# caught, and every later replay runs it.
#
# The replay runs every file of each target's corpus once, whole, then a fixed number of
# mutations (FUZZ_REPLAY_RUNS, default 10000) from a fixed seed on a scratch copy of the
# corpus. It fails on any input that crashes, leaks or exceeds the per-input limit.
#
# Per target it prints the executions, the coverage (cov and ft from libFuzzer's last status
# line), the corpus size and whether a crash, leak, time-out or out-of-memory was found.
# Exits non-zero when any target found something or failed to run.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/fuzz.sh SECONDS|--replay [TARGET...]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
replay=0
seconds=0
if [ "$1" = --replay ]; then
  replay=1
elif [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -ge 1 ]; then
  seconds=$1
else
  usage
fi
shift
replay_runs=${FUZZ_REPLAY_RUNS:-10000}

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

# Runs one target with libFuzzer's arguments "$@" (plus the common ones), appending to $log.
# The per-input limit and the outer time-out only catch hangs: the replay gives both far more
# than any input needs, so a slow machine cannot fail it.
run_fuzzer() {
  local per_input=10 outer=$((seconds + 300))
  if [ "$replay" -eq 1 ]; then
    per_input=120
    outer=3600
  fi
  env -i PATH="$PATH" ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" \
    TMPDIR="$work/tmp" timeout "$outer" "${fixed_addresses[@]}" "$build/fuzz/fuzz_$target" \
    -timeout="$per_input" -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/" "$@" >>"$log" 2>&1
}

# With a fixed seed, libFuzzer mutates the same way on every run only when the addresses are
# the same too: it learns from the values of the program's comparisons, pointers among them.
# So the replay turns address randomisation off, and every run gets the same small
# environment (its size moves the stack); where randomisation cannot be turned off (a
# container may forbid it), the replay runs the corpus alone.
fixed_addresses=()
seeded=0
if [ "$replay" -eq 1 ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed_addresses=(setarch "$(uname -m)" -R)
  seeded=1
elif [ "$replay" -eq 1 ]; then
  echo "fuzz: address randomisation cannot be turned off here; replaying the corpus only" >&2
fi

status=0
passed=0
failed_targets=0
for target in "${targets[@]}"; do
  work=$scratch/$target
  mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
  inputs=()
  if [ -d "fuzz/corpus/$target" ]; then
    cp -R "fuzz/corpus/$target/." "$work/corpus/"
    while IFS= read -r -d '' input; do
      inputs+=("$input")
    done < <(find "fuzz/corpus/$target" -type f -print0 | sort -z)
  fi
  log=$work/log
  : >"$log"
  rc=0
  failed_input=
  started=$SECONDS
  if [ "$replay" -eq 1 ]; then
    # Given files, libFuzzer runs each once, naming it first, and fuzzes nothing.
    if [ ${#inputs[@]} -gt 0 ]; then
      run_fuzzer "${inputs[@]}" || rc=$?
      if [ "$rc" -ne 0 ]; then
        failed_input=$(sed -n 's/^Running: //p' "$log" | tail -1)
      fi
    fi
    # The seeded run mutates a scratch copy of the corpus; -reload=0 keeps it from re-reading
    # that folder on a clock.
    if [ "$rc" -eq 0 ] && [ "$seeded" -eq 1 ]; then
      run_fuzzer "$work/corpus" -seed=1 -runs="$replay_runs" -reload=0 \
        -max_len="$(max_len_of "$target")" -print_final_stats=1 || rc=$?
    fi
  else
    run_fuzzer "$work/corpus" -max_total_time="$seconds" -max_len="$(max_len_of "$target")" \
      -print_final_stats=1 || rc=$?
  fi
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
  if [ -n "$failed_input" ]; then
    verdict="FAILED on $failed_input (exit status $rc)"
    failed=1
  elif [ ${#found[@]} -gt 0 ]; then
    verdict="FOUND ${found[*]} (inputs in $findings)"
    failed=1
  elif [ "$rc" -ne 0 ]; then
    verdict="FAILED with exit status $rc"
    failed=1
  fi
  replayed=
  if [ "$replay" -eq 1 ]; then
    replayed="replayed ${#inputs[@]}  "
  fi
  printf '%-10s %ss  %sexecutions %s  cov %s  ft %s  corpus %s  %s\n' "$target" "$elapsed" \
    "$replayed" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$verdict"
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
