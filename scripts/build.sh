#!/usr/bin/env bash
# Builds the Windows build (clang 19 and lld 19 against mingw-w64, release) into build-win/,
# after the runtime it links (runtime/build.sh, once):
# dienste.exe, unit_tests.exe and the test helpers. Prints the path of dienste.exe on stdout
# (scripts/run.sh reads it), and CMake's progress on stderr. The smoke test under ctest checks
# this dienste.exe, or the one that DIENSTE_UNDER_TEST names where someone set it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# An earlier scripts/test.sh left its packaged copy there (build-win/package/, which every
# run replaces): nobody's choice, so it goes; a dienste.exe named on purpose stays.
leftover=()
if grep -q '^DIENSTE_UNDER_TEST:[A-Z]*=.*build-win/package/' "$root/build-win/CMakeCache.txt" \
       2>/dev/null; then
    leftover=(-DDIENSTE_UNDER_TEST=)
fi
# The runtime it links, compiled with the control-flow guard: built once into its cache.
"$root/runtime/build.sh" >/dev/null
cmake -S "$root" -B "$root/build-win" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${leftover[@]}" >&2
cmake --build "$root/build-win" -j"$(nproc)" >&2
echo "$root/build-win/dienste.exe"
