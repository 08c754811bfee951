#!/usr/bin/env bash
# Runs the benchmarks on a build with -DBUILD_BENCH=ON (make bench builds it first):
# generates the cuts files (kept in BUILD_DIR/bench-data until the generator changes),
# runs the in-process benchmarks and the whole-process timings of talvenor in a pty,
# and prints the table, which also goes to bench/results.md.
#
#   bench/run_bench.sh [BUILD_DIR]
#
# Environment: BENCH_SIZES (default "1000 10000 100000 1000000"), BENCH_ENTRIES (2000),
# BENCH_LARGE=1 (adds 10,000,000 cuts, 2.3 GB, generated on demand: several minutes),
# BENCH_MANY_ENTRIES (the cases of many distinct entries, CUTS:ENTRIES, default
# "100000:90000 1000000:500000"; "" for none), BENCH_RUNS (runs per whole-process
# figure, 5), BENCH_RUNS_LARGE (for a million, 3), BENCH_RUNS_HUGE (ten million, 3: the
# first run there grows the work files of the million into fresh memory, see e2e_bench.py).
# A benchmark never fails on a time: it fails only when a program does not do its job.
set -eu

build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
sizes=${BENCH_SIZES:-"1000 10000 100000 1000000"}
if [ "${BENCH_LARGE:-0}" = 1 ]; then sizes="$sizes 10000000"; fi
entries=${BENCH_ENTRIES:-2000}
many=${BENCH_MANY_ENTRIES-"100000:90000 1000000:500000"}
results="$build/bench-results"
mkdir -p "$results"

[ -x "$build/talvenor" ] && [ -x "$build/bench/bench_cutorder" ] \
  || { echo "run_bench.sh: build $build with -DBUILD_BENCH=ON first (make bench)"; exit 1; }

# cuts-<N>.dat of <E> distinct entries in bench-data/entries-<E>/, made when missing or
# older than the generator.
generate() {
  local n=$1 e=$2 folder="$build/bench-data/entries-$2"
  mkdir -p "$folder"
  if [ ! -f "$folder/cuts-$n.dat" ] || [ "$here/gen_cuts.py" -nt "$folder/cuts-$n.dat" ]; then
    echo "Generating $n cuts of $e entries..."
    python3 "$here/gen_cuts.py" "$n" "$e" "$folder/cuts-$n.dat" --info "$folder/cuts-$n.json"
  fi
}

# A folder of links to the cuts files asked for: the drivers measure every one they find.
activate() {
  local active=$1 e=$2
  shift 2
  rm -rf "$active"
  mkdir -p "$active"
  local source
  source=$(cd "$build/bench-data/entries-$e" && pwd)
  for n in "$@"; do
    ln -s "$source/cuts-$n.dat" "$active/cuts-$n.dat"
    ln -s "$source/cuts-$n.json" "$active/cuts-$n.json"
  done
}

for n in $sizes; do generate "$n" "$entries"; done
for case in $many; do generate "${case%%:*}" "${case##*:}"; done
active="$build/bench-data/active"
# shellcheck disable=SC2086
activate "$active" "$entries" $sizes

uptime_start=$(uptime)
echo "Load at the start: $uptime_start"

echo "In process (Google Benchmark):"
rm -rf "$build/bench-work"
"$build/bench/bench_cutorder" --data="$active" --work="$build/bench-work" \
  --benchmark_out="$results/inprocess.json" --benchmark_out_format=json
rm -rf "$build/bench-work"

echo
echo "Whole process (talvenor in a pty):"
python3 "$here/e2e_bench.py" --talvenor "$build/talvenor" --data "$active" \
  --work "$build/bench-e2e" --out "$results/e2e.json" \
  --runs "${BENCH_RUNS:-5}" --runs-large "${BENCH_RUNS_LARGE:-3}" --runs-huge "${BENCH_RUNS_HUGE:-3}"
rm -rf "$build/bench-e2e"

# The cases of many entries: what grows with the entries is the preparation's index, so
# the preparation and the two steps that read the list it made.
many_reports=()
for case in $many; do
  n=${case%%:*} e=${case##*:}
  echo
  echo "Whole process, $n cuts of $e distinct entries:"
  activate "$build/bench-data/active-many" "$e" "$n"
  python3 "$here/e2e_bench.py" --talvenor "$build/talvenor" --data "$build/bench-data/active-many" \
    --work "$build/bench-e2e" --out "$results/e2e-$n-$e.json" --no-terminal \
    --scenarios prepare,rearrange_second,delete \
    --runs "${BENCH_RUNS:-5}" --runs-large "${BENCH_RUNS_LARGE:-3}" --runs-huge "${BENCH_RUNS_HUGE:-3}"
  rm -rf "$build/bench-e2e"
  many_reports+=(--many "$results/e2e-$n-$e.json")
done
uptime_end=$(uptime)

echo
python3 "$here/report.py" --inprocess "$results/inprocess.json" --e2e "$results/e2e.json" \
  "${many_reports[@]}" --load "$uptime_start" --load "$uptime_end" --out "$here/results.md"
