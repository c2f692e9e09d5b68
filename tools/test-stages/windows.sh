#!/usr/bin/env bash
# The Windows stage: cross-builds ZevraReplayPlayer.dll with mingw-w64, checks
# what the host relies on in the binary (exported names, no mingw runtime
# DLLs), and runs the test suite built for Windows under wine, in a fresh
# wine prefix.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
started=$SECONDS

ZEVRA_SETUP_WINDOWS=1 bash tools/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
build=build/windows
objdump=x86_64-w64-mingw32-objdump
echo "windows: built in $((SECONDS - started)) s"

fail() {
    echo "windows: $*" >&2
    exit 1
}

# --- The binaries, as the host's loader sees them.
exported_names() {
    "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\] \(.*\)$/\1/p'
}
imported_dlls() {
    "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p'
}

dll="$build/ZevraReplayPlayer.dll"
[ -f "$dll" ] || fail "$dll was not built"
names="$(exported_names "$dll")"
for name in getPlugin deleteMe exports; do
    grep -qx "$name" <<<"$names" || fail "ZevraReplayPlayer.dll does not export '$name' unmangled"
done
# The plugin base's members, as the host's SDK declaration exports them.
for mangled in _ZN8OrvikMod6Plugin14OrvikModPluginC1Ev _ZN8OrvikMod6Plugin14OrvikModPluginD1Ev \
    _ZN8OrvikMod6Plugin14OrvikModPlugin6onLoadEv _ZN8OrvikMod6Plugin14OrvikModPlugin8onUnloadEv \
    _ZTVN8OrvikMod6Plugin14OrvikModPluginE; do
    grep -qx "$mangled" <<<"$names" || fail "ZevraReplayPlayer.dll does not export $mangled"
done
"$objdump" -h "$dll" | grep -q '\.rsrc' || fail "ZevraReplayPlayer.dll has no resources"

# Runtimes are linked in: nothing from mingw has to sit beside the binaries.
for binary in "$dll" "$build/OrvikModSDK.dll" "$build/zevra_tests.exe" "$build/zevra-host.exe"; do
    while read -r imported; do
        case "${imported,,}" in
            libstdc++*|libgcc*|libwinpthread*) fail "$(basename "$binary") needs $imported" ;;
        esac
    done < <(imported_dlls "$binary")
done
echo "windows: exports and imports of the binaries as expected"

# --- Under wine, in a prefix of our own.
export ZEVRA_WINEPREFIX="${ZEVRA_WINEPREFIX:-$(mktemp -u -d /tmp/zevra-wine.XXXXXX)}"
cleanup() {
    tools/wine-run.sh --stop || true
    case "$ZEVRA_WINEPREFIX" in /tmp/zevra-wine.*) rm -rf "$ZEVRA_WINEPREFIX" ;; esac
}
trap cleanup EXIT
wine_started=$SECONDS

# The host program loads the DLL through LoadLibrary and unloads it again.
host_log="$(printf ':state\n:quit\n' | tools/wine-run.sh "$build/zevra-host.exe" | tr -d '\r')"
for line in "[host] plugin loaded: ZevraReplayPlayer 1.2.0.392" \
    "[host] plugin unloaded: ZevraReplayPlayer"; do
    grep -qxF "$line" <<<"$host_log" || fail "zevra-host.exe did not print \"$line\":"$'\n'"$host_log"
done

# (The command server's probe check goes here: zevra-host.exe under wine
# with the plugin loaded, a Linux client asking over 127.0.0.1 and ::1.)

# The test suite built for Windows (each test program runs through
# tools/wine-run.sh, the toolchain's emulator).
ctest --preset windows -j 1

echo "windows: wine tests took $((SECONDS - wine_started)) s, the stage $((SECONDS - started)) s"
