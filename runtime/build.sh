#!/usr/bin/env bash
# Builds the runtime that the Windows release links, every part compiled by clang with the
# control-flow guard, from Debian's own source packages of the installed versions
# (runtime/fetch.sh), all static:
#   crt       of mingw-w64's C runtime what the programs link: start-up code, libmingwex,
#             msvcrt's and a few system DLLs' import libraries;
#   builtins  compiler-rt's builtins;
#   cxx       libunwind, libc++abi and libc++ (libc++abi's objects inside libc++.a).
# Windows' system DLLs check the calls they make into the program (start-up, TLS callbacks,
# atexit), so every function the runtime hands out must be in the image's guard table, which
# lld fills only from objects compiled with the guard.
#
# Each part is built once into the cache's parts/, under a key of its own: the versions it is
# built from and a hash of its recipe (its function below and the files it reads), so a
# changed or failed part is built again alone. The runtime is the parts put together, hard
# links, with the load configuration (runtime/load_config.S), the guard routines
# (runtime/guard_routines.S) and the stack protector's guard (runtime/stack_guard.S) added to
# libmingw32.a, which the driver links into every program.
# Prints the runtime's folder on stdout; cmake/mingw-w64-x86_64.cmake runs this and takes it.
# DIENSTE_RUNTIME_CACHE names the cache (default ${XDG_CACHE_HOME:-~/.cache}/dienste-runtime),
# RUNTIME_JOBS the build's parallel jobs (default: the number of processors).
set -euo pipefail
# shellcheck source=runtime/shared.sh
. "$(dirname "$0")/shared.sh"
jobs=${RUNTIME_JOBS:-$(nproc)}
versions="mingw-w64_${mingw_version}+${llvm_package}_${llvm_version}"

# Each part's recipe: run in an empty folder ($work) with the sources unpacked at $src, it
# installs the part into $work/runtime. What the objects keep of their paths (the file names
# of libc++abi's checks) names neither the cache nor a temporary folder ($prefix_map): the
# program comes out the same bytes wherever the runtime was built.

# Of mingw-w64's C runtime only what the programs link, a small part: clang's driver's libraries
# (mingw32, moldname, mingwex, msvcrt, advapi32, shell32, user32, kernel32), those CMake adds
# to every link (gdi32, winspool, ole32, oleaut32, uuid, comdlg32), those the project's CMake
# files name (comctl32, delayimp, psapi for the benchmark's watcher), and the start-up objects
# of a program. A program that needs another library, or a DLL's start-up object, fails to
# link, naming it; add it here.
# Compiled with a section per function and per variable, as LLVM's parts are: a program
# linked with --gc-sections keeps of an object only what it references (libc++'s
# string.cpp.obj, which every program links for std::string, would bring float parsing and
# the wide printf).
part_crt() {
    local stage=$work/runtime
    local libraries=(mingw32 moldname mingwex msvcrt advapi32 shell32 user32 kernel32
                     gdi32 winspool ole32 oleaut32 uuid comdlg32 comctl32 delayimp psapi)
    local files=(crt2.o crt2u.o crtbegin.o crtend.o) library
    for library in "${libraries[@]}"; do files+=("lib$library.a"); done
    mkdir -p "$work/crt"
    (cd "$work/crt" && quietly "$src/mingw-w64-crt/configure" --host="$triple" \
        --prefix="$stage/$triple" --enable-lib64 --disable-lib32 \
        CC="clang-$llvm_major --target=$triple" \
        CFLAGS="-O2 -mguard=cf -ffunction-sections -fdata-sections $prefix_map" \
        AR="llvm-ar-$llvm_major" RANLIB="llvm-ranlib-$llvm_major" \
        DLLTOOL="llvm-dlltool-$llvm_major" AS="clang-$llvm_major --target=$triple -c")
    mkdir -p "$work/crt/lib64"
    quietly make -C "$work/crt" -j"$jobs" "${files[@]/#/lib64/}"
    mkdir -p "$stage/$triple/lib"
    (cd "$work/crt/lib64" && cp "${files[@]}" "$stage/$triple/lib/")
    for library in "${libraries[@]}"; do
        quietly "llvm-ranlib-$llvm_major" "$stage/$triple/lib/lib$library.a"
    done
    # Its headers are Debian's installed ones, the same version, which the program takes too.
    ln -s "/usr/$triple/include" "$stage/$triple/include"
}
# The LLVM parts: the source folder, and the settings of runtime/common.cmake and the part's
# own cache file.
llvm_part() {
    local name=$1 folder=$2
    shift 2
    quietly cmake -G Ninja -S "$src/$folder" -B "$work/$name" \
        -DRUNTIME_LLVM_MAJOR="$llvm_major" -DRUNTIME_TRIPLE="$triple" \
        -DRUNTIME_PREFIX_MAP="$prefix_map" \
        -C "$here/common.cmake" -C "$here/$name.cmake" "$@"
    quietly ninja -C "$work/$name" -j"$jobs" install
}
# In a clang resource directory of the runtime's own, whose headers are clang's.
part_builtins() {
    local stage=$work/runtime
    llvm_part builtins compiler-rt/lib/builtins -DCOMPILER_RT_INSTALL_PATH="$stage/clang" \
        -DCMAKE_INSTALL_PREFIX="$stage/clang"
    ln -s "$(clang-"$llvm_major" -print-resource-dir)/include" "$stage/clang/include"
}
part_cxx() {
    llvm_part cxx runtimes -DCMAKE_INSTALL_PREFIX="$work/runtime"
}
# The runtime: the parts, and in the library that the driver links always what every program
# starts with: the load configuration, the guard routines and the stack protector's guard. The
# runtime's own guarded calls go through __guard_dispatch_icall_fptr, so every program it
# links, CMake's compiler checks included, needs the pointers, a load configuration and
# the guard that its SecurityCookie names. A program's object that defines DiensteGuardCheck
# and DiensteGuardDispatch replaces guard_routines.o (the guard's test).
program_start=(load_config guard_routines stack_guard)
assemble() {
    local stage=$work/runtime part
    mkdir -p "$stage"
    for part in "${parts[@]}"; do
        cp -al "${part_folder[$part]}/." "$stage/" 2>/dev/null \
            || cp -a "${part_folder[$part]}/." "$stage/"
    done
    local library=$stage/$triple/lib/libmingw32.a source
    # A copy of its own: the crt part's file, hard-linked, stays as it is.
    cp --remove-destination "${part_folder[crt]}/$triple/lib/libmingw32.a" "$library"
    local objects=()
    for source in "${program_start[@]}"; do
        objects+=("$work/$source.o")
        quietly "clang-$llvm_major" --target="$triple" -c "$here/$source.S" -o "$work/$source.o"
    done
    quietly "llvm-ar-$llvm_major" rs "$library" "${objects[@]}"
    printf '%s' "$part_keys" >"$stage/PARTS"
}

# What each part's key hashes beside the toolchain's settings: the functions that build it and
# the files they read. And the package it is built from.
parts=(crt builtins cxx)
declare -A part_functions=([crt]=part_crt [builtins]="llvm_part part_builtins"
                           [cxx]="llvm_part part_cxx")
declare -A part_reads=([crt]="" [builtins]="common.cmake builtins.cmake"
                       [cxx]="common.cmake cxx.cmake")
declare -A part_package=([crt]=mingw-w64 [builtins]=$llvm_package [cxx]=$llvm_package)
declare -A package_version=([mingw-w64]=$mingw_version [$llvm_package]=$llvm_version)
# A hash of stdin, the toolchain's settings and the functions named.
recipe_hash() {
    { cat - "$here/toolchain.env"; declare -f "$@"; } | sha256sum | cut -c1-12
}
declare -A part_folder
part_keys=""
for part in "${parts[@]}"; do
    hash=$(cd "$here" && { echo "$versions"; cat ${part_reads[$part]} /dev/null; } \
           | recipe_hash ${part_functions[$part]})
    part_folder[$part]=$cache/parts/$part+$(file_version "$versions")+$hash
    part_keys+="${part_folder[$part]##*/}"$'\n'
done
runtime=$cache/$(file_version "$versions")+$(
    { printf '%s' "$part_keys"; cd "$here" && cat "${program_start[@]/%/.S}"; } \
    | recipe_hash assemble)

if [ -d "$runtime" ]; then
    echo "$runtime"
    exit 0
fi
lock_cache
mkdir -p "$cache/parts"
# Each built beside its place and renamed into it at the end: an interrupted build leaves no
# folder that a key names. The folder of a failed part goes; the parts built before it stay.
work=""
trap 'rm -rf "$work"' EXIT
# build NAME FOLDER RECIPE [SOURCES PACKAGE]
build() {
    local name=$1 target=$2 recipe=$3 started
    src=${4:-} prefix_map=""
    started=$(date +%s)
    work=$(mktemp -d "$cache/.build-XXXXXX")
    log=$work/log
    prefix_map="-ffile-prefix-map=$work=/dienste-runtime"
    if [ -n "$src" ]; then
        prefix_map+=" -ffile-prefix-map=$src=/dienste-runtime/src/$5"
    fi
    "$recipe"
    mv -T "$work/runtime" "$target"
    rm -rf "$work"
    step "$name: built in $(($(date +%s) - started)) s"
}
declare -A trees
for part in "${parts[@]}"; do
    [ ! -d "${part_folder[$part]}" ] || continue
    package=${part_package[$part]}
    if [ -z "${trees[$package]:-}" ]; then
        trees[$package]=$("$here/fetch.sh" "$package" "${package_version[$package]}")
    fi
    step "$part: building"
    build "$part" "${part_folder[$part]}" "part_$part" "${trees[$package]}" "$package"
done
# Done under the lock: another build may have made it meanwhile.
if [ ! -d "$runtime" ]; then
    build "the parts together" "$runtime" assemble
fi
# The unpacked sources are not needed any more; their packages stay.
for package in "${!package_version[@]}"; do
    rm -rf "$cache/sources/${package}_$(file_version "${package_version[$package]}")/tree"
done
echo "$runtime"
