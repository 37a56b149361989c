#!/bin/sh
# Runs every libFuzzer target of a fuzz build for a set time, seeded from the committed corpus, and prints
# the executions each one reached. New inputs go to a work corpus inside the build folder, so the committed
# seeds stay small; a crash leaves its input there too and fails the run.
#
#   sh tools/run-fuzzers.sh [BIN_DIR]        FUZZ_SECONDS per target (default 60)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/fuzz/bin}
seconds=${FUZZ_SECONDS:-60}
targets="output_name profile_strings information_path"
work=$(cd "$bin/.." && pwd)/fuzz-work
failed=""
total=0

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

for target in $targets; do
  program="$bin/fuzz_$target"
  if [ ! -x "$program" ]; then
    echo "fuzz_$target: not built (looked in $bin)" >&2
    failed="$failed $target"
    continue
  fi
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  rm -f "$work/$target/artifacts/"*
  log="$work/$target/last-run.log"
  "$program" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -artifact_prefix="$work/$target/artifacts/" \
    "$work/$target/corpus" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  [ -n "$runs" ] || runs=0
  total=$((total + runs))
  if [ "$status" -eq 0 ]; then
    echo "fuzz_$target: $runs executions in ${seconds} s, no failure"
  else
    echo "fuzz_$target: FAILED after $runs executions (exit $status); log: $log" >&2
    grep -E '^(output naming|information path|profile strings|SUMMARY|==[0-9]+==ERROR)' "$log" | head -n 5 >&2
    ls "$work/$target/artifacts" 2>/dev/null | sed 's/^/  input: /' >&2
    failed="$failed $target"
  fi
done

echo "fuzzing: $total executions in all"
if [ -n "$failed" ]; then
  echo "fuzzing failed:$failed" >&2
  exit 1
fi
