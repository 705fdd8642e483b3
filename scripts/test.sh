#!/usr/bin/env bash
# Installs what is missing, builds both builds and runs every test: the native unit tests
# (sanitizers on), then the end-to-end suite of dienste.exe under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

echo "== native build and unit tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== Windows build"
scripts/build.sh

echo "== end-to-end under Wine"
python3 tests/e2e/run_e2e.py --build build-win
