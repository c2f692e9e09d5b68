#!/usr/bin/env bash
# Builds the release preset, runs every benchmark, and prints one table of
# the figures against their goals and baselines (also written into
# bench/README.md between its markers).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup.sh >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >&2
out="build/release/bench"
rm -f "$out"/*.json
for bench in "$out"/*_bench; do
  name="$(basename "$bench")"
  echo "running $name ..." >&2
  "$bench" --benchmark_format=console --benchmark_out="$out/$name.json" \
    --benchmark_out_format=json >&2
done
table="$(python3 tools/bench_table.py "$out")"
echo "$table"
python3 - "$table" <<'PY'
import sys
from pathlib import Path
readme = Path("bench/README.md")
text = readme.read_text()
begin, end = "<!-- table -->", "<!-- /table -->"
head, rest = text.split(begin, 1)
_, tail = rest.split(end, 1)
readme.write_text(head + begin + "\n" + sys.argv[1] + "\n" + end + tail)
PY
