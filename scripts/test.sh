#!/usr/bin/env bash
# Installs what is missing, builds both builds and runs every test: the workflows' check
# against the documentation's command lines and their schema; what README.md, docs/ and
# LIESMICH.txt say of the program's texts and listing file, that their links lead to files of
# the repository, that docs/architecture.md maps every file, and that no tracked file holds a
# merge conflict marker; the Python checks' one line where a Debian module is missing; the
# native unit tests (sanitizers on); the Windows package, its entries, unpacked; GCC's warnings
# on the Windows build's sources; under Wine the Windows build's unit tests and the smoke test
# on the dienste.exe taken out of that package; the version check; a second release build,
# compared byte for byte; the packaged dienste.exe's binary check, the figures docs/ gives of
# it and, under Wine, beside planted DLLs, and its control-flow guard's test build through a
# whole session; then the end-to-end suite on the packaged dienste.exe, through each host;
# signing, with a throwaway certificate, and the release's tag check; last, that build-win/ is
# left to test what it builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

started=$(date +%s.%N)
step_started=$started
step() {
    local now
    now=$(date +%s.%N)
    [ "$step_started" = "$started" ] || awk -v s="$step_started" -v n="$now" \
        'BEGIN { printf "   (%.1f s)\n", n - s }'
    step_started=$now
    echo "== $*"
}
# The lines of the input that match, and status 0 whether there are any or not; only an error of
# grep itself (status 2) fails. A check greps captured text this way, never the end of a pipe:
# under pipefail a `grep -q` that leaves at the first match kills its producer (SIGPIPE), and the
# pipeline is false exactly when there is a match.
matching() {
    grep "$@" || [ $? -eq 1 ]
}

scripts/install-deps.sh

step "workflows: windows.yml runs docs/windows.md's lines, release.yml docs/releasing.md's, every workflow the schema"
scripts/check-workflows.sh

step "README.md, docs/ and LIESMICH.txt: the program's texts, its listing file's name and widths; the links; the architecture's map of the files; no conflict marker in a tracked file"
python3 tests/docs/program_facts.py
python3 tests/docs/links.py
python3 tests/docs/architecture_map.py
python3 tests/docs/conflict_markers.py
# Their own tests, on copies with the program or a text edited, on pages with a broken link,
# on a repository whose map and files drift apart and on files with a conflict planted: each
# drift must be reported. The figures check's own tests among them (it runs after the build).
if ! tests=$(python3 -m unittest discover -s tests/docs -p 'test_*.py' 2>&1); then
    echo "$tests"
    exit 1
fi
echo "program_facts.py, links.py, architecture_map.py, conflict_markers.py, program_figures.py: $(grep '^Ran ' <<<"$tests"), OK"

step "the Python checks under a python3 without the Debian module each needs: one line naming its package"
# Each is run with its site packages left out (python3 -E -S), as by a python3 that lacks
# python3-pefile or python3-yaml (pyenv's, a virtual environment's).
if ! tests=$(python3 -m unittest discover -s tests/python -p 'test_*.py' 2>&1); then
    echo "$tests"
    exit 1
fi
echo "debian_module.py: $(grep '^Ran ' <<<"$tests"), OK"

step "native build and unit tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"

step "Windows build: dienste.exe, unit_tests.exe, smoke_test.exe, end-to-end helpers"
# Its progress only where it fails: the native build above shows what a build prints.
if ! build_log=$(scripts/build.sh 2>&1 >/dev/null); then
    echo "$build_log"
    exit 1
fi
# No unit of the headless build sees <windows.h> (the compilers' dependency files say what
# each included), and every service call of the tests goes to the simulated manager, never
# to the system's.
depfiles=$(find build-win/CMakeFiles/dienste_headless.dir build-win/CMakeFiles/unit_tests.dir \
                -name '*.obj.d')
[ -n "$depfiles" ] || { echo "no dependency files of the headless build"; exit 1; }
with_windows_h=$(matching -l 'include/windows\.h' $depfiles)
if [ -n "$with_windows_h" ]; then
    echo "these units of the headless build include <windows.h>:"$'\n'"$with_windows_h"
    exit 1
fi
unit_test_imports=$(x86_64-w64-mingw32-objdump -p build-win/unit_tests.exe)
advapi32=$(matching -i 'DLL Name: advapi32' <<<"$unit_test_imports")
if [ -n "$advapi32" ]; then
    echo "unit_tests.exe imports from advapi32.dll ($advapi32): a test could reach the real" \
         "service manager"
    exit 1
fi

step "GCC's warnings on the Windows build's sources: the program's objects compiled by mingw-w64's GCC"
# A second compiler's warnings where the native build (GCC too) does not reach: the Win32
# peer, the entry point and the DLL search (forms/win32/, app/). GCC's flow analysis after
# inlining reports what clang's does not: a variable that an inlined callee may leave unset
# (-Wmaybe-uninitialized). Compiled, not linked.
cmake -S . -B build-win-gcc -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-gcc.cmake" -DGOOGLETEST_SOURCE_DIR= >/dev/null
cmake --build build-win-gcc -j"$(nproc)" --target dienste_objects >/dev/null

step "package: cpack -G ZIP, its SHA-256, unpacked"
rm -rf build-win/dienste-*-win64.zip* build-win/package
(cd build-win && cpack -G ZIP >/dev/null && sha256sum -c dienste-*-win64.zip.sha256)
zip=$(ls build-win/dienste-*-win64.zip)
mkdir build-win/package
(cd build-win/package && cmake -E tar xf "../$(basename "$zip")")
unpacked=$(ls build-win/package/*/dienste.exe)
# What a Windows user unpacks: the program, LIESMICH.txt (Windows-1252, CR LF, as stored) and
# the licence with CR LF line ends, in the version's folder; no developers' documentation.
folder=$(basename "$zip" .zip)
entries=$(cmake -E tar tf "$zip" | LC_ALL=C sort)
expected=$(printf '%s\n' "$folder/LICENSE.txt" "$folder/LIESMICH.txt" "$folder/dienste.exe")
if [ "$entries" != "$expected" ]; then
    echo "$(basename "$zip") holds"$'\n'"$entries"$'\n'"instead of"$'\n'"$expected"
    exit 1
fi
python3 tests/docs/program_facts.py --liesmich "build-win/package/$folder/LIESMICH.txt"
cmp LIESMICH.txt "build-win/package/$folder/LIESMICH.txt"
sed 's/\r*$/\r/' LICENSE | cmp - "build-win/package/$folder/LICENSE.txt"

step "under Wine: the unit tests, and the smoke test on the dienste.exe from $(basename "$zip")"
# The smoke test (tests/smoke/) checks the dienste.exe that DIENSTE_UNDER_TEST names: for this
# run the packaged one. Whatever build-win/ had there comes back afterwards, pass or fail (an
# empty value: the dienste.exe it builds), so that its own ctest tests that again.
under_test=$(sed -n 's/^DIENSTE_UNDER_TEST:[A-Z]*=//p' build-win/CMakeCache.txt)
trap 'cmake -S . -B build-win -DDIENSTE_UNDER_TEST="$under_test" >/dev/null' EXIT
cmake -S . -B build-win -DDIENSTE_UNDER_TEST="$root/$unpacked" >/dev/null
# A prefix of their own, kept in the build folder; c:\dienste.txt is the file in its drive_c.
# Wine's null display driver: the smoke test's dienste.exe makes its windows without any X
# server, as it would on a Windows runner without a desktop anyone looks at.
scripts/headless-wine.sh "$root/build-win/wine-unit-tests" \
    ctest --test-dir build-win --output-on-failure --no-tests=error
cmake -S . -B build-win -DDIENSTE_UNDER_TEST="$under_test" >/dev/null
trap - EXIT

step "one version: CMakeLists.txt's in the resources and the package name, another one too"
python3 tests/release/version_check.py --build build-win

step "reproducible: dienste.exe and $(basename "$zip") built again, elsewhere and later"
# The zip holds the dienste.exe just built, unchanged, and its entries in sorted order (the
# file system's order is another machine's too only by chance).
cmp "$unpacked" build-win/dienste.exe
cmake -E tar tf "$zip" | LC_ALL=C sort --check
# The sources copied to another folder (their files with new times), built there minutes
# after build-win and packed: the program and the zip must come out the same bytes. Only
# dienste.exe is built (and cpack, told so, does not build everything first), without the
# unit tests' GoogleTest, whose set-up alone takes some 8 s. The copy stands for an exported
# tree, git not looking above it: it is given the time the first package took from git, as
# someone building an exported tree gives it (outside a checkout both take the fixed date).
again=build-again
rm -rf "$again"
mkdir -p "$again/src"
tar -c --exclude='./build*' --exclude=./.git -f - . | tar -x --touch -f - -C "$again/src"
cmake -S "$again/src" -B "$again/build" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/$again/src/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DGOOGLETEST_SOURCE_DIR= >/dev/null
cmake --build "$again/build" -j"$(nproc)" --target dienste >/dev/null
commit_time=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}
(cd "$again/build" && GIT_CEILING_DIRECTORIES="$root/$again" SOURCE_DATE_EPOCH=$commit_time \
                       cpack -G ZIP >/dev/null)
for file in dienste.exe "$(basename "$zip")"; do
    sha256sum "build-win/$file" "$again/build/$file"
    if ! cmp "build-win/$file" "$again/build/$file"; then
        echo "two builds of the same sources differ in $file (offset, bytes in octal):"
        cmp -l "build-win/$file" "$again/build/$file" | head
        exit 1
    fi
done

step "hardening: the binary check on the dienste.exe from $(basename "$zip"), and on copies that lack one property"
# Among its rows: dienste.exe starts on Windows 7 and 8.1 too. The headers hide what later
# versions added (ctest windows7_headers), and every imported function, by DLL and name, is one
# of those Windows 7 has (tests/hardening/windows7_imports.txt): per-monitor DPI (Windows 10)
# and shcore.dll (8.1) are looked up at run time, or the loader would refuse the program there.
# The guard's row: every function whose address the program takes is in its guard table, each
# miss named by the link's own map (build-win/dienste.map; the program has no symbol table).
# Debian's python3, for Debian's python3-pefile: another python3 first on the PATH may lack it.
/usr/bin/python3 tests/hardening/check_binary.py --cookie --map build-win/dienste.map "$unpacked"
/usr/bin/python3 tests/hardening/test_check_binary.py --map build-win/dienste.map "$unpacked"

step "figures: the size, guard table entries and guarded call sites that docs/ gives of the dienste.exe from $(basename "$zip")"
# Compared where the installed clang, lld and mingw-w64 are the versions the pages name;
# under others each page's figures are printed beside the build's and pass, so a Debian update
# alone fails nothing. Its --update writes the build's figures and the versions into the pages.
/usr/bin/python3 tests/docs/program_figures.py "$unpacked"

step "plant test under Wine: the dienste.exe from $(basename "$zip") beside DLLs of system names, a whole session"
python3 tests/hardening/plant_test.py --build build-win --dienste "$unpacked"

step "control-flow guard under Wine: every guarded call of a whole session in the image's guard table, a function left out of it named"
/usr/bin/python3 tests/hardening/guard_test.py --build build-win --dienste "$unpacked"

step "fault test under Wine: an exception in the window procedure and in a worker's wait shown in the error box, the window served, the program going on"
python3 tests/hardening/fault_test.py --build build-win

step "end-to-end under Wine through each host, side by side, on the dienste.exe from $(basename "$zip")"
# What the harness decides without a screen: cursors, menu items, the person for a host on a
# machine, skips, key names, the list's comparison.
if ! tests=$(python3 -m unittest discover -s tests/e2e -p 'test_*.py' 2>&1); then
    echo "$tests"
    exit 1
fi
echo "the harness's decisions: $(grep '^Ran ' <<<"$tests"), OK"
# The windows host acts through Windows programs alone: an xdotool on its PATH only records
# that it was called, and fails the run.
xdotool_calls=build-win/e2e-xdotool-calls
rm -rf build-win/no-xdotool "$xdotool_calls"
mkdir build-win/no-xdotool
printf '#!/bin/sh\necho "xdotool $*" >>"%s"\nexit 1\n' "$root/$xdotool_calls" \
    >build-win/no-xdotool/xdotool
chmod +x build-win/no-xdotool/xdotool
# Each host with its own display and prefixes; both wait far more than they compute.
declare -A e2e_pids
for host in wine windows; do
    path=$PATH
    [ "$host" = wine ] || path=$root/build-win/no-xdotool:$PATH
    PATH=$path python3 tests/e2e/run_e2e.py --build build-win --host "$host" --dienste "$unpacked" \
        >"build-win/e2e-$host.out" 2>&1 &
    e2e_pids[$host]=$!
done
e2e_failed=()
for host in wine windows; do
    wait "${e2e_pids[$host]}" || e2e_failed+=("$host")
    echo "-- host $host"
    cat "build-win/e2e-$host.out"
done
# Each run leaves its cases as JUnit XML and as a table, failing or not.
for host in wine windows; do
    results=build-win/e2e-results/$host
    if ! python3 -c 'import sys, xml.etree.ElementTree as t; t.parse(sys.argv[1])' \
         "$results/junit.xml" 2>/dev/null || [ ! -s "$results/summary.md" ]; then
        echo "the $host run left no readable junit.xml and summary.md in $results"
        exit 1
    fi
done
if [ -e "$xdotool_calls" ]; then
    echo "the windows host called xdotool:"
    cat "$xdotool_calls"
    exit 1
fi
if [ ${#e2e_failed[@]} -gt 0 ]; then
    echo "end-to-end failures with host(s): ${e2e_failed[*]}"
    exit 1
fi

step "signing: scripts/sign.sh with a throwaway certificate, the signed zip's program under Wine"
# Afterwards build-win/ holds the unsigned program and zip again.
tests/signing/sign_test.sh --reference "$again/build/dienste.exe"
tests/release/check_tag_test.sh

step "build-win/ left to test what it builds: its cache names no packaged dienste.exe"
# The cross-build lines of docs/testing.md reconfigure build-win/ from its cache: a packaged copy named
# there would be what their ctest smoke-tests, not the dienste.exe they just built.
if grep -n 'build-win/package/' build-win/CMakeCache.txt; then
    echo "build-win/CMakeCache.txt still names the packaged copy from this run"
    exit 1
fi
step "done"
