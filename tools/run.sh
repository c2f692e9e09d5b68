#!/usr/bin/env bash
# Installs what is missing, builds, and runs the stand-in host with the plugin
# loaded. Arguments go to the host runner (see --help).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup.sh >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >&2
exec build/release/zevra-host "$@"
