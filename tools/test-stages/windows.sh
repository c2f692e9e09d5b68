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
# Dear ImGui is compiled into the DLL: none of it comes from the host's SDK.
if "$objdump" -p "$dll" | sed -n '/DLL Name: OrvikModSDK.dll/,/^$/p' | grep -q 'ImGui'; then
    fail "ZevraReplayPlayer.dll takes Dear ImGui functions from OrvikModSDK.dll"
fi
grep -qaF 'Debug##Default' "$dll" || fail "ZevraReplayPlayer.dll has no Dear ImGui inside"

# Runtimes are linked in: nothing from mingw has to sit beside the binaries.
for binary in "$dll" "$build/OrvikModSDK.dll" "$build/zevra_tests.exe" "$build/zevra-host.exe" \
    "$build/zevra_window_owner.exe"; do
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

# The host program loads the DLL through LoadLibrary; the command server
# inside it answers a probe from a Linux client over both loopback families;
# at :quit the host unloads the DLL again.
host_dir="$(mktemp -d /tmp/zevra-winhost.XXXXXX)"
mkfifo "$host_dir/input"
host_log="$host_dir/output"
tools/wine-run.sh "$build/zevra-host.exe" <"$host_dir/input" >"$host_log" 2>&1 &
host_pid=$!
exec 8>"$host_dir/input"
stop_host() {
    printf ':quit\n' >&8 || true
    exec 8>&-
    wait "$host_pid" || true
}
listening="Local websocket server: Listening on 20425."
for _ in $(seq 600); do
    grep -qF -e "$listening" -e "Local websocket server: failed to init." "$host_log" && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
done
if ! grep -qF "$listening" "$host_log"; then
    stop_host
    fail "zevra-host.exe did not start the command server:"$'\n'"$(tr -d '\r' <"$host_log")"
fi
for address in 127.0.0.1 ::1; do
    answer="$(python3 tools/ws-probe.py "$address")" || answer="(no answer)"
    if [ "$answer" != true ]; then
        stop_host
        fail "the command server answered the probe over $address with '$answer'"
    fi
done
echo "windows: the command server in the DLL answers over 127.0.0.1 and ::1"
printf ':state\n' >&8
stop_host
host_output="$(tr -d '\r' <"$host_log")"
rm -rf "$host_dir"
for line in "[host] plugin loaded: ZevraReplayPlayer 1.2.0.392" \
    "[host] plugin unloaded: ZevraReplayPlayer"; do
    grep -qxF "$line" <<<"$host_output" || fail "zevra-host.exe did not print \"$line\":"$'\n'"$host_output"
done

# The test suite built for Windows (each test program runs through
# tools/wine-run.sh, the toolchain's emulator).
ctest --preset windows -j 1

echo "windows: wine tests took $((SECONDS - wine_started)) s, the stage $((SECONDS - started)) s"
