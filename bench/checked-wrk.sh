# Sourced by the load benchmarks (run from the source tree's top).
# checked_wrk OUT LENGTH WRK-ARGS...: runs wrk with bench/check-responses.lua, its report in
# OUT, and ends the benchmark when any response was not a 200 with a body of LENGTH bytes.
checked_wrk() {
  local out=$1 length=$2
  shift 2
  EXPECT_LENGTH=$length wrk --latency -s bench/check-responses.lua "$@" > "$out"
  if ! grep -q "^bad responses: 0$" "$out" || grep -q "Non-2xx" "$out"; then
    echo "$(basename "$out" .txt): wrong responses:" >&2; cat "$out" >&2; exit 1
  fi
}
