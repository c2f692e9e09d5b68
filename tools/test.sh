#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in every preset CI uses.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup.sh
bash tools/check-format.sh
jobs="$(nproc)"
# The host's older Dear ImGui releases, which the sanitizer presets build the
# plugin and the stand-in host from (asan: 1.67, tsan: 1.77): the folder
# holding imgui-1.67/ and imgui-1.77/, by default ../shared/third_party beside
# this checkout. Not found, the run stops here: those presets are the only
# test of the plugin against an older release.
imgui_releases="${ZEVRA_IMGUI_RELEASES:-$root/../shared/third_party}"
# A clone elsewhere on this machine finds the shared folder at its usual place.
if [ -z "${ZEVRA_IMGUI_RELEASES:-}" ] && [ ! -d "$imgui_releases" ] &&
    [ -d /work/shared/third_party ]; then
  imgui_releases=/work/shared/third_party
fi
imgui_releases="$(cd "$imgui_releases" 2>/dev/null && pwd || echo "$imgui_releases")"
release_of_preset() {
  case "$1" in
    asan) echo 1.67 ;;
    tsan) echo 1.77 ;;
  esac
}
for preset in ${ZEVRA_PRESETS:-release asan tsan}; do
  release="$(release_of_preset "$preset")"
  [ -n "$release" ] || continue
  if [ ! -f "$imgui_releases/imgui-$release/imgui.h" ]; then
    echo "test.sh: Dear ImGui $release not found in $imgui_releases/imgui-$release" >&2
    echo "test.sh: the $preset preset builds against it; set ZEVRA_IMGUI_RELEASES to the" \
         "folder that holds imgui-1.67/ and imgui-1.77/" >&2
    exit 1
  fi
done
for preset in ${ZEVRA_PRESETS:-release asan tsan}; do
  echo "==== $preset"
  release="$(release_of_preset "$preset")"
  if [ -n "$release" ]; then
    echo "(Dear ImGui $release)"
    cmake --preset "$preset" -DZEVRA_IMGUI_DIR="$imgui_releases/imgui-$release" >/dev/null
  else
    cmake --preset "$preset" >/dev/null
  fi
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j 1
done
# Further stages (each a script of its own) run after the presets.
for stage in tools/test-stages/*.sh; do
  [ -e "$stage" ] || continue
  echo "==== $(basename "$stage" .sh)"
  bash "$stage"
done
echo "==== all tests passed"
