#!/usr/bin/env bash
# Fetches Debian's source packages that runtime/build.sh builds the runtime from, and unpacks
# each with Debian's patches applied. Downloaded once per version into the cache's sources/
# (a changed build file needs no new download); the unpacked tree beside it, in tree/, kept
# until runtime/build.sh has built every part from it. Of LLVM's only the folders that the
# runtime's parts build from, without their tests: a tenth of its files, which takes seconds
# to unpack and to delete where the whole took a minute. Prints each tree's folder.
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

# What runtime/build.sh's LLVM parts build from.
llvm_folders="cmake llvm/cmake compiler-rt runtimes libunwind libcxxabi libcxx"

# The lines of a patch (stdin) that change a file under one of the folders named, outside a
# test folder. Chunks are told apart by their hunks' line counts, not by how a line looks.
patch_of_folders() {
    awk -v wanted="^($(tr ' ' '|' <<<"$1"))/" '
        /^\\ / { if (keep) print; next }
        old > 0 || new > 0 {
            c = substr($0, 1, 1)
            if (c != "+") old--
            if (c != "-") new--
            if (keep) print
            next
        }
        /^--- / { minus = $0; next }
        /^\+\+\+ / && minus != "" {
            path = $2; sub(/^[^\/]*\//, "", path)
            keep = path ~ wanted && path !~ /(^|\/)test\//
            if (keep) { print minus; print }
            minus = ""
            next
        }
        /^@@ / {
            split($2, a, ","); split($3, b, ",")
            old = a[2] == "" ? 1 : a[2]; new = b[2] == "" ? 1 : b[2]
            if (keep) print
            next
        }
        { minus = "" }'
}
# The package's tree at $work/tree: the whole one where no folders are named.
unpack() {
    local folder=$1 folders=$2
    if [ -z "$folders" ]; then
        quietly dpkg-source --no-check -x "$folder"/*.dsc "$work/tree"
        return
    fi
    local patterns=() name patch
    for name in $folders; do patterns+=("*/$name"); done
    mkdir -p "$work/tree"
    quietly tar -xf "$(ls "$folder"/*.orig.tar.*)" -C "$work/tree" --strip-components=1 \
        --wildcards --exclude='*/test' --no-wildcards-match-slash "${patterns[@]}"
    quietly tar -xf "$(ls "$folder"/*.debian.tar.*)" -C "$work/tree"
    # Debian's patches in their order, as dpkg-source applies them (no fuzz), each only where
    # it changes those folders.
    while read -r patch _; do
        case $patch in '' | '#'*) continue ;; esac
        patch_of_folders "$folders" <"$work/tree/debian/patches/$patch" >"$work/patch"
        if [ -s "$work/patch" ]; then
            quietly patch -d "$work/tree" -p1 -F 0 -N -E -s --no-backup-if-mismatch \
                -i "$work/patch"
        fi
    done <"$work/tree/debian/patches/series"
    echo "$folders" >"$work/tree/.folders"
}

while [ $# -gt 0 ]; do
    package=$1 version=$2
    shift 2
    folder=$cache/sources/${package}_$(file_version "$version")
    started=$(date +%s)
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
        step "downloaded in $(($(date +%s) - started)) s"
        started=$(date +%s)
    fi
    # Unpacked beside its place and renamed into it: an interrupted unpacking leaves no tree.
    folders=""
    [ "$package" != "$llvm_package" ] || folders=$llvm_folders
    if [ -d "$folder/tree" ] \
           && [ "$(cat "$folder/tree/.folders" 2>/dev/null)" != "$folders" ]; then
        rm -rf "$folder/tree"
    fi
    if [ ! -d "$folder/tree" ]; then
        step "unpacking $package $version"
        unpack "$folder" "$folders"
        [ -f "$work/tree/.folders" ] || echo "$folders" >"$work/tree/.folders"
        mv -T "$work/tree" "$folder/tree"
        step "unpacked in $(($(date +%s) - started)) s"
    fi
    echo "$folder/tree"
done
