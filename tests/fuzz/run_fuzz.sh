#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ into BUILD_DIR and runs each of them for
# SECONDS on a copy of its corpus (the corpus in the repository is never changed), all
# at the same time. Prints each target's executions and findings; exits non-zero when
# any target found something (a crash, a leak, a time-out, an out-of-memory, a broken
# property) or could not run.
#
#   tests/fuzz/run_fuzz.sh [BUILD_DIR [SECONDS]]      (make fuzz FUZZ_SECONDS=N)
#
# A finding is kept as BUILD_DIR/fuzz-run/<target>/findings/<kind>-<hash>; run the
# target on that file alone to see it again.
set -u

build=${1:-build-fuzz}
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
targets=(fuzz_records fuzz_record_view fuzz_keys fuzz_dospath fuzz_prepare)

command -v clang++ >/dev/null || { echo "run_fuzz.sh: clang++ is missing (make deps)"; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DBUILD_FUZZ=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
rm -f "$build.configure.log"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target fuzz_targets || exit 1

# Absolute: the targets change into their scratch folders before they read the corpus.
mkdir -p "$build/fuzz-run"
run="$(cd "$build/fuzz-run" && pwd)"
rm -rf "${run:?}/"*
declare -A pids
for target in "${targets[@]}"; do
  work="$run/$target"
  mkdir -p "$work/corpus" "$work/findings" "$work/tmp"
  cp "$here/corpus/$target/"* "$work/corpus/"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$work/findings/")
  case $target in
    fuzz_records) options+=(-dict="$here/records.dict" -max_len=4096) ;;
    fuzz_record_view) options+=(-dict="$here/records.dict" -max_len=4096) ;;
    fuzz_prepare) options+=(-dict="$here/records.dict" -max_len=8192) ;;
    fuzz_keys)    options+=(-dict="$here/keys.dict") ;;
  esac
  # Each target makes its scratch folders under its own TMPDIR, removed afterwards.
  TMPDIR="$work/tmp" \
  ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
    "$build/tests/fuzz/$target" "${options[@]}" "$work/corpus" >"$work/log" 2>&1 &
  pids[$target]=$!
done

failed=0
summary=()
for target in "${targets[@]}"; do
  work="$run/$target"
  wait "${pids[$target]}"
  status=$?
  rm -rf "$work/tmp"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -1)
  findings=$(find "$work/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
                                             -o -name 'oom-*' \) | wc -l)
  # A target that stopped with an error but left no input behind still found something
  # (or could not start): either way the run is not clean.
  if [ "$status" -ne 0 ] && [ "$findings" -eq 0 ]; then findings=1; fi
  corpus=$(find "$work/corpus" -type f | wc -l)
  if [ "$findings" -ne 0 ]; then
    failed=1
    echo "=== $target: finding (exit $status); the end of $work/log:"
    tail -n 40 "$work/log"
  fi
  summary+=("$(printf '%-14s %12s %10s %9s %8s' "$target" "${executions:-0}" "${speed:-0}" "$findings" "$corpus")")
done

echo
echo "Fuzzing, ${seconds}s per target:"
printf '%-14s %12s %10s %9s %8s\n' target executions exec/s findings corpus
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
  echo "FINDINGS: see $run/<target>/findings and log"
  exit 1
fi
