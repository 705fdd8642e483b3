#!/usr/bin/env bash
# Builds and runs the benchmarks and prints their figures, each as a ratio to a baseline
# measured in the same run: the native ones over the simulated manager (no sanitizers), then
# dienste.exe under Wine: its launch and stop wait, and its private memory after start-up.
# Fails only when a benchmark cannot be built or run, never because of a figure. Not part of
# scripts/test.sh.
# Usage: scripts/bench.sh   (results also as JSON in build-bench/results/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
results="$root/build-bench/results"

echo "== native benchmarks: build (Release, no sanitizers)"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDIENSTE_SANITIZE=OFF -DDIENSTE_BENCH=ON \
      >/dev/null
# Only the benchmark: the unit tests are built and run by scripts/test.sh.
cmake --build build-bench -j"$(nproc)" --target dienste_bench >/dev/null
mkdir -p "$results"

echo "== native benchmarks: run"
# Repetitions in random order, so that a slow spell of the machine hits program and
# baseline alike; the medians are reported.
build-bench/bench/dienste_bench --benchmark_repetitions=7 \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
    --benchmark_out="$results/native.json" --benchmark_out_format=json \
    >"$results/native.txt"
python3 bench/report_native.py "$results/native.json"

echo "== Windows build"
scripts/build.sh >/dev/null

echo "== under Wine"
python3 bench/wine/bench_wine.py --build build-win --json "$results/wine.json" \
    --log "$results/wine.log"

echo "== under Wine: private memory after start-up"
# Its reading of /proc first: a wrong count there would pass as a figure.
python3 -m unittest discover -s bench/wine -p 'test_*.py'
python3 bench/wine/memory_compare.py --build build-win --json "$results/memory.json" \
    --log "$results/memory.log"
