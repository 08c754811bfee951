#!/usr/bin/env bash
# Runs the benchmarks on a build with -DBUILD_BENCH=ON (make bench builds it first):
# generates the cuts files (kept in BUILD_DIR/bench-data until the generator changes),
# runs the in-process benchmarks and the whole-process timings of talvenor in a pty,
# and prints the table, which also goes to bench/results.md.
#
#   bench/run_bench.sh [BUILD_DIR]
#
# Environment: BENCH_SIZES (default "1000 10000 100000 1000000"), BENCH_ENTRIES (2000),
# BENCH_RUNS (runs per whole-process figure, 5), BENCH_RUNS_LARGE (for a million, 3).
# A benchmark never fails on a time: it fails only when a program does not do its job.
set -eu

build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
sizes=${BENCH_SIZES:-"1000 10000 100000 1000000"}
entries=${BENCH_ENTRIES:-2000}
data="$build/bench-data/entries-$entries"
results="$build/bench-results"
mkdir -p "$data" "$results"

[ -x "$build/talvenor" ] && [ -x "$build/bench/bench_cutorder" ] \
  || { echo "run_bench.sh: build $build with -DBUILD_BENCH=ON first (make bench)"; exit 1; }

for n in $sizes; do
  file="$data/cuts-$n.dat"
  if [ ! -f "$file" ] || [ "$here/gen_cuts.py" -nt "$file" ]; then
    echo "Generating $n cuts..."
    python3 "$here/gen_cuts.py" "$n" "$entries" "$file" --info "$data/cuts-$n.json"
  fi
done
# Only the sizes asked for take part: the drivers measure every cuts-<N>.dat they find.
active="$build/bench-data/active"
rm -rf "$active"
mkdir -p "$active"
for n in $sizes; do
  ln -s "$(cd "$data" && pwd)/cuts-$n.dat" "$active/cuts-$n.dat"
  ln -s "$(cd "$data" && pwd)/cuts-$n.json" "$active/cuts-$n.json"
done

echo "In process (Google Benchmark):"
rm -rf "$build/bench-work"
"$build/bench/bench_cutorder" --data="$active" --work="$build/bench-work" \
  --benchmark_out="$results/inprocess.json" --benchmark_out_format=json
rm -rf "$build/bench-work"

echo
echo "Whole process (talvenor in a pty):"
python3 "$here/e2e_bench.py" --talvenor "$build/talvenor" --data "$active" \
  --work "$build/bench-e2e" --out "$results/e2e.json" \
  --runs "${BENCH_RUNS:-5}" --runs-large "${BENCH_RUNS_LARGE:-3}"
rm -rf "$build/bench-e2e"

echo
python3 "$here/report.py" --inprocess "$results/inprocess.json" --e2e "$results/e2e.json" \
  --out "$here/results.md"
