#!/usr/bin/env bash
# Builds the runtime that the Windows release links, every part compiled by clang 19 with the
# control-flow guard, from Debian's own source packages of the installed versions: mingw-w64's
# C runtime (with the program's load configuration and guard routines in libmingw32.a), and
# from llvm-toolchain-19 compiler-rt's builtins, libunwind, libc++abi and libc++, all static.
# Windows' system DLLs check the calls they make into the program (start-up, TLS callbacks,
# atexit), so every function the runtime hands out must be in the image's guard table, which
# lld fills only from objects compiled with the guard.
#
# Built once into a cache outside the tree, one folder per key (the two packages' versions and
# a hash of the files that say how the runtime is built); prints that folder on stdout.
#   runtime/build.sh          build where the key's folder is missing
#   runtime/build.sh --path   print the folder, or fail where it is not built
# DIENSTE_RUNTIME_CACHE names the cache (default ${XDG_CACHE_HOME:-~/.cache}/dienste-runtime),
# RUNTIME_JOBS the build's parallel jobs (default: the number of processors).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
triple=x86_64-w64-mingw32

# The source packages of what is installed: mingw-w64's headers and clang 19.
mingw_version=$(dpkg-query -W -f '${source:Version}' mingw-w64-x86-64-dev)
llvm_version=$(dpkg-query -W -f '${source:Version}' clang-19)
build_files=("$here"/build.sh "$here"/*.cmake "$root"/app/load_config.S "$root"/app/guard_routines.S)
recipe=$(cat "${build_files[@]}" | sha256sum | cut -c1-12)
key=$(printf 'mingw-w64_%s+llvm-toolchain-19_%s+%s' "$mingw_version" "$llvm_version" "$recipe" \
      | tr ':~' '._')
cache=${DIENSTE_RUNTIME_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dienste-runtime}
runtime=$cache/$key

if [ -d "$runtime" ]; then
    echo "$runtime"
    exit 0
fi
if [ "${1:-}" = --path ]; then
    echo "the runtime of the Windows build is not built ($runtime): run runtime/build.sh" >&2
    exit 1
fi

jobs=${RUNTIME_JOBS:-$(nproc)}
mkdir -p "$cache"
# Built beside its place and renamed into it at the end: an interrupted build leaves no folder
# that the key names.
work=$(mktemp -d "$cache/.build-XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/runtime
log=$work/log
step() { echo "runtime: $*" >&2; }
# A step's output goes to the log, shown where it fails.
quietly() {
    if ! "$@" >>"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "runtime: failed: $*" >&2
        exit 1
    fi
}

# The source packages, downloaded once per version (kept in the cache: a changed build file
# needs no new download). apt's own lists stay untouched: a source list of the machine's deb
# lines turned into deb-src lines, with lists of its own.
fetch() {
    local package=$1 version=$2
    local folder=$cache/sources/${package}_$(tr ':~' '._' <<<"$version")
    if [ ! -f "$folder/complete" ]; then
        step "downloading the source package $package $version"
        local apt=$work/apt
        mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
        if [ ! -f "$apt/sources.list" ]; then
            deb_src_lines >"$apt/sources.list"
            quietly apt-get "${apt_options[@]}" update
        fi
        rm -rf "$folder"
        mkdir -p "$folder"
        (cd "$folder" && quietly apt-get "${apt_options[@]}" source --download-only \
                                 "$package=$version")
        touch "$folder/complete"
    fi
    step "unpacking $package $version"
    quietly dpkg-source --no-check -x "$folder"/*.dsc "$work/src/$package"
}
# One deb-src line for each archive, suite and component of the machine's deb lines (both the
# one-line and the deb822 format).
deb_src_lines() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        if [ -f "$file" ]; then sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$file"; fi
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && enabled != "no")
                    for (u in uris) for (s in suites) print "deb-src " opts uris[u] " " suites[s] " " components
                types = ""; enabled = ""; opts = ""; components = ""; delete uris; delete suites
            }
            /^[[:space:]]*$/ { flush(); next }
            /^#/ { next }
            {
                field = tolower($1); sub(/:$/, "", field); $1 = ""; sub(/^ +/, "")
                if (field == "types") types = $0
                else if (field == "enabled") enabled = tolower($0)
                else if (field == "uris") split($0, uris, " ")
                else if (field == "suites") split($0, suites, " ")
                else if (field == "components") components = $0
                else if (field == "signed-by" && $0 ~ /^\//) opts = "[signed-by=" $0 "] "
            }
            END { flush() }' "$file"
    done
}
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
             -q)

# What the objects keep of their sources' paths (assertions' file names) names no temporary
# folder: the program comes out the same bytes wherever the runtime was built.
prefix_map="-ffile-prefix-map=$work=/dienste-runtime"

started=$(date +%s)
mkdir -p "$work/src"
fetch mingw-w64 "$mingw_version"
fetch llvm-toolchain-19 "$llvm_version"
llvm=$work/src/llvm-toolchain-19

# mingw-w64's C runtime: start-up code, libmingwex, msvcrt's and the system DLLs' import
# libraries. Against Debian's installed headers (the same version), which the program takes too.
step "mingw-w64's C runtime"
mkdir -p "$work/crt"
(cd "$work/crt" && quietly "$work/src/mingw-w64/mingw-w64-crt/configure" --host=$triple \
    --prefix="$stage/$triple" --enable-lib64 --disable-lib32 \
    CC="clang-19 --target=$triple" CFLAGS="-O2 -mguard=cf $prefix_map" \
    AR=llvm-ar-19 RANLIB=llvm-ranlib-19 DLLTOOL=llvm-dlltool-19 AS="clang-19 --target=$triple -c")
quietly make -C "$work/crt" -j"$jobs"
quietly make -C "$work/crt" install
# Its headers are Debian's installed ones (the COM interfaces' _i.c files it installs are
# among them).
rm -rf "$stage/$triple/include"
ln -s "/usr/$triple/include" "$stage/$triple/include"
# The runtime's own guarded calls go through __guard_dispatch_icall_fptr, so every program it
# links, CMake's compiler checks included, needs the pointers and a load configuration: the
# program's own, in the library that the driver links always. A program's object that defines
# DiensteGuardCheck and DiensteGuardDispatch replaces guard_routines.o (the guard's test).
for source in load_config guard_routines; do
    quietly clang-19 --target=$triple $prefix_map -c "$root/app/$source.S" -o "$work/$source.o"
done
quietly llvm-ar-19 rs "$stage/$triple/lib/libmingw32.a" "$work/load_config.o" \
    "$work/guard_routines.o"

# compiler-rt's builtins, in a clang resource directory of the runtime's own whose headers are
# clang's.
step "compiler-rt's builtins"
quietly cmake -G Ninja -S "$llvm/compiler-rt/lib/builtins" -B "$work/builtins" \
    -DRUNTIME_PREFIX_MAP="$prefix_map" -C "$here/common.cmake" -C "$here/builtins.cmake" \
    -DCOMPILER_RT_INSTALL_PATH="$stage/clang" -DCMAKE_INSTALL_PREFIX="$stage/clang"
quietly ninja -C "$work/builtins" -j"$jobs" install
ln -s "$(clang-19 -print-resource-dir)/include" "$stage/clang/include"

step "libunwind, libc++abi, libc++"
quietly cmake -G Ninja -S "$llvm/runtimes" -B "$work/cxx" \
    -DRUNTIME_PREFIX_MAP="$prefix_map" -C "$here/common.cmake" -C "$here/cxx.cmake" -DCMAKE_INSTALL_PREFIX="$stage"
quietly ninja -C "$work/cxx" -j"$jobs" install

printf 'mingw-w64 %s\nllvm-toolchain-19 %s\nbuild files %s\n' "$mingw_version" "$llvm_version" \
    "$recipe" >"$stage/VERSIONS"
mv -T "$stage" "$runtime"
step "built in $(($(date +%s) - started)) s: $runtime"
echo "$runtime"
