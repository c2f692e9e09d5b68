#!/usr/bin/env bash
# Runs a Windows program under wine, in a wine prefix of our own that is made
# on first use. ctest and the test stage run every .exe through this script.
#   ZEVRA_WINEPREFIX  the prefix to use (default /tmp/zevra-wine-UID)
#   tools/wine-run.sh --stop   ends the prefix's wine server
set -euo pipefail

find_wine() {
    local candidate
    for candidate in /usr/lib/wine/wine64 wine64 wine; do
        if command -v "$candidate" >/dev/null 2>&1; then
            command -v "$candidate"
            return 0
        fi
    done
    echo "wine-run: wine is not installed (tools/setup.sh with ZEVRA_SETUP_WINDOWS=1)" >&2
    return 1
}

wine_bin="$(find_wine)"
wineserver_bin="$(dirname "$wine_bin")/wineserver"
[ -x "$wineserver_bin" ] || wineserver_bin="$(command -v wineserver)"

export WINEPREFIX="${ZEVRA_WINEPREFIX:-/tmp/zevra-wine-$(id -u)}"
export WINEARCH=win64
export WINESERVER="$wineserver_bin"
export WINEDEBUG=-all
# No Mono or Gecko install prompts while the prefix is made; a program that
# crashes ends at once instead of waiting in wine's debugger (with its
# sockets still open).
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

if [ "${1:-}" = "--stop" ]; then
    if [ -d "$WINEPREFIX" ]; then
        "$WINESERVER" -k 2>/dev/null || true
        "$WINESERVER" -w 2>/dev/null || true
    fi
    exit 0
fi

# A fresh prefix, made once (other runs wait for it): wine's null graphics
# driver gives real top-level windows without any display.
ready="$WINEPREFIX/.zevra-ready"
if [ ! -e "$ready" ]; then
    mkdir -p "$WINEPREFIX"
    exec 9>"$WINEPREFIX/.zevra-lock"
    flock 9
    if [ ! -e "$ready" ]; then
        "$wine_bin" wineboot -i >/dev/null 2>&1 || true
        "$wine_bin" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
        # The driver setting takes effect with the next wine server.
        "$WINESERVER" -k 2>/dev/null || true
        "$WINESERVER" -w 2>/dev/null || true
        touch "$ready"
    fi
    flock -u 9
    exec 9>&-
fi

# A wine server that lingers a minute after the last program, started with
# wine's service processes away from our caller's output: under ctest they
# would otherwise hold its output pipe open for seconds after every test.
if "$WINESERVER" -p60 </dev/null >/dev/null 2>&1; then
    "$wine_bin" cmd /c exit </dev/null >/dev/null 2>&1 || true
fi

exec "$wine_bin" "$@"
