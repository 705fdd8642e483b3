#!/usr/bin/env bash
# Builds dienste.exe (mingw-w64) into build-win/ and prints its path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build-win" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$root/build-win" -j"$(nproc)" >/dev/null
echo "$root/build-win/dienste.exe"
