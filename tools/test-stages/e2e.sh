#!/usr/bin/env bash
# The companion page in headless Chromium against the plugin in the stand-in
# host (the release build's zevra-demo in interactive mode).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
ZEVRA_SETUP_E2E=1 bash tools/setup.sh
major="$(node -p 'process.versions.node.split(".")[0]')"
if [ "$major" -lt 20 ]; then
  echo "e2e: Node.js 20 or later is needed (found $(node --version))" >&2
  exit 1
fi
if [ ! -x build/release/zevra-demo ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)"
fi
cd tests/e2e
npm ci --no-audit --no-fund >/dev/null
node --test
