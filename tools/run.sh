#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo: the stand-in host with
# the plugin loaded, the replay-hosting stub, and the web app's part played
# through. Arguments go to the demo (--interactive for the companion page,
# --help for the rest).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup.sh >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >&2
exec build/release/zevra-demo "$@"
