#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 60 s).
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
build=$here/build-fuzz
# The whole tree is instrumented, so the fuzzers get coverage from the libraries too.
san="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DKG_BUILD_FUZZ=ON -DKG_BUILD_TESTS=OFF -DKG_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san"
cmake --build "$build" -j "$(nproc)" --target $(cd "$build" && ninja -t targets all | grep -o "^fuzz_[a-z_]*" | sort -u)
for exe in "$build"/fuzz/fuzz_*; do
  name=$(basename "$exe"); name=${name#fuzz_}
  mkdir -p "$here/fuzz/corpus/$name" "$build/crashes/$name" "$build/corpus-$name"
  "$exe" -max_total_time="$secs" -artifact_prefix="$build/crashes/$name/" "$build/corpus-$name" "$here/fuzz/corpus/$name" || true
done
