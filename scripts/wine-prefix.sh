#!/usr/bin/env bash
# Prepares a Wine prefix for dienste.exe: created once, fonts copied in, and windows that
# draw their own frames (no window manager needed, keys arrive reliably). With --null-display
# it also gets Wine's null display driver: its programs make their windows without any X
# server, as on a Windows runner without a desktop anyone looks at.
# Usage: WINEPREFIX=DIR scripts/wine-prefix.sh [--null-display]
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

if [ "${1:-}" = --null-display ] && ! grep -q '^"Graphics"="null"' "$WINEPREFIX/user.reg"; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f \
        </dev/null >/dev/null 2>&1
    wineserver -w
fi
