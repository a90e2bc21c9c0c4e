#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source of the tree.
# Configures a clang build without precompiled headers into build-tidy/ (or
# $KG_TIDY_DIR) for its compile_commands.json and the generated Qt sources.
# Usage: scripts/tidy.sh [path-regex ...]   (default: every source of the tree)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KG_TIDY_DIR:-$here/build-tidy}
jobs=${KG_JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DCMAKE_AUTOGEN_ORIGIN_DEPENDS=OFF \
  -DKG_BUILD_BENCH=ON >/dev/null
# The moc and rcc outputs the sources include or list.
mapfile -t generated < <(cd "$build" && ninja -t targets all | sed -n 's/^\([A-Za-z0-9_.-]*_autogen\): .*/\1/p')
cmake --build "$build" -j "$jobs" --target "${generated[@]}"
# Sources of the tree only, not the generated ones.
if [ $# -eq 0 ]; then set -- "^$here/(platform|module|erp|tests|bench|fuzz)/"; fi
run-clang-tidy -quiet -p "$build" -j "$jobs" "$@"
