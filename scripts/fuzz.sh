#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the whole tree instrumented with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for the given
# seconds (default 60), several at once. Prints one line per target (runs, peak
# memory, result) and fails when any target crashed, hung, leaked or ran out of
# memory; the input that did it is left in build-fuzz/run/<target>/crashes/.
#
# Usage: scripts/fuzz.sh [seconds] [target...]
#   KG_FUZZ_JOBS   targets run at once (default: the cores, at most 6)
#   KG_JOBS        build jobs (default: the cores)
#   KG_FUZZ_BUILD  build folder (default: build-fuzz)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
shift $(($# > 0 ? 1 : 0))
build=${KG_FUZZ_BUILD:-$here/build-fuzz}
cores=$(nproc)
jobs=${KG_FUZZ_JOBS:-$((cores < 6 ? cores : 6))}
if [ "$jobs" -gt 6 ]; then jobs=6; fi

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DKG_BUILD_FUZZ=ON -DKG_BUILD_TESTS=OFF \
  -DKG_BUILD_BENCH=OFF -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" >/dev/null

mapfile -t all <"$build/fuzz/targets.txt"
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all[@]}"); fi
for t in "${targets[@]}"; do
  if ! printf '%s\n' "${all[@]}" | grep -qx "$t"; then
    echo "fuzz: destino desconocido: $t (hay: ${all[*]})" >&2
    exit 2
  fi
  if [ ! -d "$here/fuzz/corpus/$t" ]; then
    echo "fuzz: falta el corpus fuzz/corpus/$t" >&2
    exit 2
  fi
done
cmake --build "$build" -j "${KG_JOBS:-$cores}" --target "${targets[@]/#/fuzz_}"

# Folders earlier versions of this script made for the build's *_autogen folders.
find "$here/fuzz/corpus" -mindepth 1 -maxdepth 1 -type d -name '*_autogen' -empty -delete

# Allocation stacks through Qt (built without frame pointers) come out of the fast
# unwinder as garbage past the first caller, each one new to the sanitizer's stack
# store, which then grows without bound (1 GB and climbing after 300 s). Two frames
# keep it at a few hundred stacks at full speed; a crash input is then run once
# more with exact, whole stacks for its report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=2:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/fuzz/lsan.supp}
export QT_QPA_PLATFORM=offscreen
# Temporary files of the targets stay in the build folder, out of reach of /tmp cleaners.
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR"

run_one() {
  local t=$1 dir="$build/run/$1"
  rm -rf "$dir/crashes" "$dir/report"
  mkdir -p "$dir/corpus" "$dir/crashes"
  local rc=0
  "$build/fuzz/fuzz_$t" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/crashes/" "$dir/corpus" "$here/fuzz/corpus/$t" >"$dir/log" 2>&1 || rc=$?
  echo "$rc" >"$dir/rc"
  local input
  for input in "$dir"/crashes/*; do
    [ -f "$input" ] || continue
    ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_leaks=1 "$build/fuzz/fuzz_$t" -timeout=20 "$input" \
      >>"$dir/report" 2>&1 || echo "$input: código $?" >>"$dir/report"
  done
}
export -f run_one
export build here secs
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

failed=0
printf '%-22s %12s %9s  %s\n' target runs peak_mb result
for t in "${targets[@]}"; do
  dir="$build/run/$t"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$dir/log")
  rc=$(cat "$dir/rc")
  artifact=$(find "$dir/crashes" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) |
    head -n 1)
  if [ "$rc" = 0 ] && [ -z "$artifact" ]; then
    result=ok
  else
    result="FALLO (código $rc) ${artifact:-sin entrada}; registro: $dir/log, informe: $dir/report"
    failed=1
  fi
  printf '%-22s %12s %9s  %s\n' "$t" "${runs:-?}" "${rss:-?}" "$result"
done
exit "$failed"
