# shellcheck shell=bash
# What runtime/fetch.sh and runtime/build.sh share (sourced): the toolchain, the installed
# versions whose source packages the runtime is built from, the cache, its lock, the log.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=runtime/toolchain.env
. "$here/toolchain.env"
llvm_package=llvm-toolchain-$llvm_major
# The source packages of what is installed: mingw-w64's headers and clang.
mingw_version=$(dpkg-query -W -f '${source:Version}' mingw-w64-x86-64-dev)
llvm_version=$(dpkg-query -W -f '${source:Version}' "clang-$llvm_major")
cache=${DIENSTE_RUNTIME_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dienste-runtime}

# A Debian version as a file name.
file_version() { tr ':~' '._' <<<"$1"; }

# One build or fetch at a time in a cache: a second one waits, then finds what the first made.
# The lock is held to the script's end and passed on to the scripts it runs.
lock_cache() {
    [ -z "${DIENSTE_RUNTIME_LOCKED:-}" ] || return 0
    mkdir -p "$cache"
    exec 9>"$cache/.lock"
    if ! flock -n 9; then
        echo "runtime: waiting for another build in $cache" >&2
        flock 9
    fi
    export DIENSTE_RUNTIME_LOCKED=1
}

step() { echo "runtime: $*" >&2; }
# A step's output goes to the log ($log), shown where it fails.
quietly() {
    if ! "$@" >>"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "runtime: failed: $*" >&2
        exit 1
    fi
}
