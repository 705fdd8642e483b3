#!/usr/bin/env bash
# Builds the Windows build (clang and lld against mingw-w64, release) into build-win/:
# dienste.exe, unit_tests.exe and the test helpers. Its configure builds the runtime they link
# first where its cache lacks it (runtime/build.sh, run by the toolchain file). Prints the path
# of dienste.exe on stdout (scripts/run.sh reads it), and CMake's progress on stderr. The
# smoke test under ctest checks this dienste.exe, or the one that DIENSTE_UNDER_TEST names
# where someone set it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# An earlier scripts/test.sh left its packaged copy there (build-win/package/, which every
# run replaces): nobody's choice, so it goes; a dienste.exe named on purpose stays.
leftover=()
if grep -q '^DIENSTE_UNDER_TEST:[A-Z]*=.*build-win/package/' "$root/build-win/CMakeCache.txt" \
       2>/dev/null; then
    leftover=(-DDIENSTE_UNDER_TEST=)
fi
cmake -S "$root" -B "$root/build-win" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${leftover[@]}" >&2
cmake --build "$root/build-win" -j"$(nproc)" >&2
echo "$root/build-win/dienste.exe"
