#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, where missing.
set -euo pipefail

# googletest: GoogleTest's sources, built with mingw-w64 for the Windows unit tests, whose
# cross build takes the compilers' posix thread model.
# python3-pefile: the binary check reads the program with it (Debian's python3 runs the check).
packages=(cmake make g++ googletest libgtest-dev libbenchmark-dev python3 python3-yaml python3-pefile
          g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
          binutils-mingw-w64-x86-64 wine wine64 xvfb xdotool fonts-wine imagemagick
          libx11-6 libxfixes3 libxcursor1 adwaita-icon-theme)
# The Windows build: clang 19 compiles against the mingw-w64 headers (the packages above) and
# the runtime that runtime/build.sh builds with the guard from Debian's source packages
# (apt-get source and dpkg-source: dpkg-dev; LLVM's runtimes with ninja), lld 19 links and
# writes the load configuration, LLVM 19's tools make the import libraries and read the result
# (llvm-readobj).
packages+=(clang-19 lld-19 llvm-19 dpkg-dev ninja-build xz-utils)
# scripts/sign.sh and its test: Authenticode by osslsigncode (Debian 12: 2.5; the tests pass with
# it and with bookworm-backports' 2.9), certificates checked and made by openssl.
packages+=(osslsigncode openssl)
# Node.js and npm run the workflow validator (scripts/check-workflows.sh). Debian's only where
# the commands are missing: one installed otherwise would be shadowed or replaced.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
