#!/usr/bin/env bash
# scripts/check-tag.sh, which the release workflow runs first: the tag of the version that
# configuring build-win/ took from CMakeLists.txt passes, others fail; in a copy whose
# CMakeLists.txt says another version, that version's tag passes and the real one fails.
# Usage: bash tests/release/check_tag_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

fail() {
    echo "tag check test: $*" >&2
    exit 1
}
passes() {
    bash "$1/scripts/check-tag.sh" "$2" >/dev/null || fail "$2 refused in $1"
}
refused() {
    local message
    if message=$(bash "$1/scripts/check-tag.sh" "$2" 2>&1); then
        fail "$2 accepted in $1"
    fi
    [ "$(wc -l <<<"$message")" -eq 1 ] || fail "$2: not one line: $message"
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win/CMakeCache.txt)
[ -n "$version" ] || fail "no project version in build-win/CMakeCache.txt"
passes . "v$version"
for tag in "$version" "v$version.0" "v$version-rc1" "V$version" "v1$version"; do
    refused . "$tag"
done

copy=build-win/tag-check
rm -rf "$copy"
mkdir -p "$copy/scripts"
cp scripts/check-tag.sh "$copy/scripts/"
sed "s/^project(dienste VERSION [0-9.]*/project(dienste VERSION 7.3.1/" CMakeLists.txt \
    >"$copy/CMakeLists.txt"
grep -q '^project(dienste VERSION 7.3.1 ' "$copy/CMakeLists.txt" \
    || fail "the copy's CMakeLists.txt does not say 7.3.1"
passes "$copy" v7.3.1
refused "$copy" "v$version"
echo "check-tag.sh: v$version passes, 5 other tags fail; with 7.3.1 written, v7.3.1 passes, v$version fails"
