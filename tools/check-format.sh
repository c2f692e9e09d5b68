#!/usr/bin/env bash
# Fails when one of our own C and C++ files has drifted from .clang-format.
# Fix with: clang-format -i $(git ls-files '*.c' '*.cpp' '*.h')
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files match .clang-format"
