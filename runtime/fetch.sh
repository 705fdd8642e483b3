#!/usr/bin/env bash
# Fetches Debian's source packages that runtime/build.sh builds the runtime from, and unpacks
# each with Debian's patches applied. Downloaded once per version into the cache's sources/
# (a changed build file needs no new download); the unpacked tree beside it, in tree/, kept
# until runtime/build.sh has built every part from it. Prints each tree's folder.
#   runtime/fetch.sh                    the installed versions of mingw-w64 and LLVM
#   runtime/fetch.sh PACKAGE VERSION    another one
# apt's own lists stay untouched: a source list of the machine's deb lines turned into deb-src
# lines, with lists of its own.
set -euo pipefail
# shellcheck source=runtime/shared.sh
. "$(dirname "$0")/shared.sh"

if [ $# -eq 0 ]; then
    set -- mingw-w64 "$mingw_version" "$llvm_package" "$llvm_version"
fi
lock_cache
work=$(mktemp -d "$cache/.fetch-XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/log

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

while [ $# -gt 0 ]; do
    package=$1 version=$2
    shift 2
    folder=$cache/sources/${package}_$(file_version "$version")
    if [ ! -f "$folder/complete" ]; then
        step "downloading the source package $package $version"
        if [ ! -f "$work/apt/sources.list" ]; then
            mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
            deb_src_lines >"$work/apt/sources.list"
            quietly apt-get "${apt_options[@]}" update
        fi
        rm -rf "$folder"
        mkdir -p "$folder"
        (cd "$folder" && quietly apt-get "${apt_options[@]}" source --download-only \
                                 "$package=$version")
        touch "$folder/complete"
    fi
    # Unpacked beside its place and renamed into it: an interrupted unpacking leaves no tree.
    if [ ! -d "$folder/tree" ]; then
        step "unpacking $package $version"
        quietly dpkg-source --no-check -x "$folder"/*.dsc "$work/tree"
        mv -T "$work/tree" "$folder/tree"
    fi
    echo "$folder/tree"
done
