#!/usr/bin/env bash
# Builds the Windows build (mingw-w64, release) into build-win/: dienste.exe, unit_tests.exe
# and the test helpers. Prints the path of dienste.exe. The smoke test under ctest checks this
# dienste.exe (scripts/test.sh points it at the packaged copy for its run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build-win" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DDIENSTE_UNDER_TEST= >/dev/null
cmake --build "$root/build-win" -j"$(nproc)" >/dev/null
echo "$root/build-win/dienste.exe"
