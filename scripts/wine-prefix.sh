#!/usr/bin/env bash
# Prepares a Wine prefix for dienste.exe: created once, fonts copied in, and windows that
# draw their own frames (no window manager needed, keys arrive reliably).
# Usage: WINEPREFIX=DIR scripts/wine-prefix.sh
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix folder}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/.dienste-ready" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.dienste-ready"
fi
