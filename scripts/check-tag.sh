#!/usr/bin/env bash
# A release tag names the version that project() in CMakeLists.txt gives: v<version>. Exits 1
# with one line where it does not (the release workflow stops there).
# Usage: bash scripts/check-tag.sh TAG
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: bash scripts/check-tag.sh TAG" >&2; exit 2; }
tag=$1
version=$(sed -n 's/^project(dienste VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no project(dienste VERSION ...) in CMakeLists.txt" >&2; exit 1; }
if [ "$tag" != "v$version" ]; then
    echo "tag $tag differs from the version in CMakeLists.txt: the tag for $version is v$version" >&2
    exit 1
fi
echo "tag $tag is the version in CMakeLists.txt"
