#!/usr/bin/env bash
# Runs a command in a prepared Wine prefix with Wine's null display driver (no X server), under
# one wineserver for the command's whole run, ended afterwards. The Windows unit tests and the
# smoke tests run this way.
# Usage: scripts/headless-wine.sh PREFIX COMMAND [ARGS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=$1
shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
"$root/scripts/wine-prefix.sh" --null-display
# The first program starts Wine's own processes, which keep its output open, so that one
# writes nowhere.
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1
"$@"
