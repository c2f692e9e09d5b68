#!/usr/bin/env bash
# Builds the command handler's fuzzer with clang and runs it for a bounded
# time; any crash or sanitizer report fails the stage.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
build="$root/build/fuzz"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZEVRA_BUILD_TESTS=OFF -DZEVRA_BUILD_BENCHMARKS=OFF -DZEVRA_BUILD_FUZZERS=ON >/dev/null
cmake --build "$build" --target zevra_message_fuzzer -j "$(nproc)"
corpus="$build/message-corpus"
mkdir -p "$corpus"
printf 'zevra_player available' >"$corpus/probe"
printf 'zevra_player abc123 [{"frame":1200,"player":"Zen","time":"1:02","name":"Zen'"'"'s flip reset"}]' >"$corpus/replay"
printf 'zevra_player "abc 123" [{"name":"a \\"b\\" c"}] extra' >"$corpus/quoted"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$build/zevra_message_fuzzer" -max_total_time="${ZEVRA_FUZZ_SECONDS:-30}" -max_len=4096 \
  -print_final_stats=1 "$corpus"
