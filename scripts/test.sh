#!/usr/bin/env bash
# Installs what is missing, builds both builds and runs every test: the workflows' check
# against the README and their schema; the native unit tests (sanitizers on); the Windows
# package, unpacked; under Wine the Windows build's unit tests and the smoke test on the
# dienste.exe taken out of that package; the version check; a second release build, compared
# byte for byte; then the end-to-end suite on the packaged dienste.exe; last signing, with a
# throwaway certificate, and the release's tag check.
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

scripts/install-deps.sh

step "workflows: windows.yml runs the README's Windows lines, every workflow the schema"
scripts/check-workflows.sh

step "native build and unit tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"

step "Windows build: dienste.exe, unit_tests.exe, smoke_test.exe, end-to-end helpers"
scripts/build.sh >/dev/null
# dienste.exe starts on Windows 7 and 8.1 too: what only Windows 10 (from version 1607) has for
# per-monitor DPI, and anything of shcore.dll (Windows 8.1), is looked up at run time, never
# imported, or the loader would refuse the program there.
dpi_imports=$(x86_64-w64-mingw32-objdump -p build-win/dienste.exe | grep -iE \
    'DLL Name: shcore|ForDpi|DpiFor(Window|System|Monitor)|DpiAwareness|DpiScaling|PerMonitorDPI|DpiHostingBehavior|SystemDpiForProcess' \
    || true)
if [ -n "$dpi_imports" ]; then
    echo "dienste.exe imports what Windows 7 and 8.1 lack:"
    echo "$dpi_imports"
    exit 1
fi
# No unit of the headless build sees <windows.h> (the compilers' dependency files say what
# each included), and every service call of the tests goes to the simulated manager, never
# to the system's.
depfiles=$(find build-win/CMakeFiles/dienste_native.dir build-win/CMakeFiles/unit_tests.dir \
                -name '*.obj.d')
[ -n "$depfiles" ] || { echo "no dependency files of the headless build"; exit 1; }
if grep -l 'include/windows\.h' $depfiles; then
    echo "these units of the headless build include <windows.h>"
    exit 1
fi
if x86_64-w64-mingw32-objdump -p build-win/unit_tests.exe | grep -qi 'DLL Name: advapi32'; then
    echo "unit_tests.exe imports from advapi32.dll: a test could reach the real service manager"
    exit 1
fi

step "package: cpack -G ZIP, its SHA-256, unpacked"
rm -rf build-win/dienste-*-win64.zip* build-win/package
(cd build-win && cpack -G ZIP >/dev/null && sha256sum -c dienste-*-win64.zip.sha256)
zip=$(ls build-win/dienste-*-win64.zip)
mkdir build-win/package
(cd build-win/package && cmake -E tar xf "../$(basename "$zip")")
unpacked=$(ls build-win/package/*/dienste.exe)
ls build-win/package/*/README.md >/dev/null

step "under Wine: the unit tests, and the smoke test on the dienste.exe from $(basename "$zip")"
# The smoke test (tests/smoke/) checks the dienste.exe that DIENSTE_UNDER_TEST names; for this
# run the packaged one (scripts/build.sh points it back at the one it builds).
cmake -S . -B build-win -DDIENSTE_UNDER_TEST="$root/$unpacked" >/dev/null
# A prefix of their own, kept in the build folder; c:\dienste.txt is the file in its drive_c.
(
    export WINEPREFIX="$root/build-win/wine-unit-tests"
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
    scripts/wine-prefix.sh
    # Wine's null display driver: the smoke test's dienste.exe makes its windows without any
    # X server, as it would on a Windows runner without a desktop anyone looks at.
    if ! grep -q '^"Graphics"="null"' "$WINEPREFIX/user.reg"; then
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f \
            </dev/null >/dev/null 2>&1
        wineserver -w
    fi
    # One wineserver for the run; the first program starts Wine's own processes, which keep
    # its output open, so that one writes nowhere.
    trap 'wineserver -k 2>/dev/null || true' EXIT
    wineserver -p
    wine cmd /c exit </dev/null >/dev/null 2>&1
    ctest --test-dir build-win --output-on-failure --no-tests=error
)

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

step "end-to-end under Wine, on the dienste.exe from $(basename "$zip")"
python3 tests/e2e/run_e2e.py --build build-win --dienste "$unpacked"

step "signing: scripts/sign.sh with a throwaway certificate, the signed zip's program under Wine"
# Afterwards build-win/ holds the unsigned program and zip again.
tests/signing/sign_test.sh --reference "$again/build/dienste.exe"
tests/release/check_tag_test.sh
step "done"
