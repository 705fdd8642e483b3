#!/usr/bin/env bash
# Builds dienste.exe and starts it under Wine in a prefix of its own (~/.dienste-wine).
# With a display it opens there. Without one it runs on a virtual display, saves a
# screenshot of the window, says where, and ends the program again.
# Usage: scripts/run.sh [--screenshot FILE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shot=""
if [ "${1:-}" = "--screenshot" ]; then shot=${2:?file name}; fi

"$root/scripts/install-deps.sh"
exe=$("$root/scripts/build.sh")

export WINEPREFIX=${DIENSTE_WINEPREFIX:-$HOME/.dienste-wine}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Any locale whose Wine code page is Windows-1252, the program's own.
export LC_ALL=C.UTF-8

xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] || [ -n "$shot" ]; then
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || break
    done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    "$root/scripts/wine-prefix.sh"
    wine "$exe" </dev/null >/dev/null 2>&1 &
    program_pid=$!
    window=$(xdotool search --sync --onlyvisible --name '^Dienste - ' | head -n 1)
    shot=${shot:-$root/build-win/dienste-window.png}
    # Let the list finish painting before the picture is taken.
    sleep 1
    import -window "$window" "$shot"
    echo "Screenshot: $shot"
    xdotool key alt+e
    wait "$program_pid"
    wineserver -k 2>/dev/null || true
else
    "$root/scripts/wine-prefix.sh"
    exec wine "$exe"
fi
