#!/usr/bin/env bash
# Brings a Debian 12 machine to the point where the project builds and its
# tests run. Idempotent: installs only what is missing, fetches sources once.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="$root/.cache"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Packages the build, the tests and the tools need. Later pieces append here.
packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl
  libwebsocketpp-dev libasio-dev nlohmann-json3-dev libfmt-dev
  libcurl4-openssl-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  libstb-dev dpkg-dev xz-utils python3
  libglfw3-dev libgl-dev libgl1-mesa-dri xvfb xauth
  clang libclang-rt-14-dev clang-format
)
# The Windows build and its tests under wine (tools/test-stages/windows.sh
# asks for them with ZEVRA_SETUP_WINDOWS=1): the posix-thread mingw-w64 C++
# compiler only (the plain metapackage brings the win32 thread model, without
# std::thread), and 64-bit wine.
windows_packages=(g++-mingw-w64-x86-64-posix wine64)
if [ "${ZEVRA_SETUP_WINDOWS:-0}" = 1 ]; then
  packages+=("${windows_packages[@]}")
fi
# The end-to-end test in a real browser (tools/test-stages/e2e.sh asks for
# them with ZEVRA_SETUP_E2E=1): Debian's Chromium, and Node.js where the
# machine has none of its own.
if [ "${ZEVRA_SETUP_E2E:-0}" = 1 ]; then
  packages+=(chromium)
  command -v node >/dev/null 2>&1 || packages+=(nodejs npm)
fi
if [ -n "${ZEVRA_EXTRA_PACKAGES:-}" ]; then
  read -r -a extra <<<"$ZEVRA_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Debian's own sources, for Dear ImGui (the host and every plugin build it
# from the same release).
enable_deb_src() {
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -f "$f" ] && ! grep -q '^Types:.*deb-src' "$f"; then
    "${sudo_cmd[@]}" sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    return 0
  fi
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list &&
     ! grep -q '^deb-src ' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee -a /etc/apt/sources.list >/dev/null
    return 0
  fi
  return 1
}

imgui_dir="$cache/imgui"
need_imgui=0
[ -f "$imgui_dir/imgui.h" ] || need_imgui=1

if [ ${#missing[@]} -gt 0 ] || [ $need_imgui -eq 1 ]; then
  enable_deb_src || true
  "${sudo_cmd[@]}" apt-get update
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ $need_imgui -eq 1 ]; then
  mkdir -p "$cache/imgui-src"
  (cd "$cache/imgui-src" && apt-get source --download-only imgui=1.86+ds-1)
  orig=$(ls "$cache"/imgui-src/imgui_1.86*.orig.tar.* | head -n 1)
  rm -rf "$imgui_dir" && mkdir -p "$imgui_dir"
  tar -xf "$orig" -C "$imgui_dir" --strip-components=1
  test -f "$imgui_dir/imgui.h"
  echo "setup: Dear ImGui 1.86 sources in $imgui_dir"
fi
echo "setup: ready"
