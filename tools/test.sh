#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in every preset CI uses.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup.sh
bash tools/check-format.sh
jobs="$(nproc)"
for preset in ${ZEVRA_PRESETS:-release asan tsan}; do
  echo "==== $preset"
  cmake --preset "$preset" >/dev/null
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
