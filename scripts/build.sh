#!/usr/bin/env bash
# Configures and builds the whole tree with a preset of CMakePresets.json:
# KG_PRESET (default "default"; "ci", "asan-ubsan", "tsan"), into the preset's
# folder or $KG_BUILD_DIR. KG_JOBS parallel jobs (default: all cores),
# KG_BUILD_TYPE overrides the build type. Extra arguments go to the configure step.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/presets.sh"
preset=${KG_PRESET:-default}
build=$(kg_build_dir "$here" "$preset")
jobs=${KG_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
args=(-S "$here" -B "$build" --preset "$preset")
if [ -n "${KG_BUILD_TYPE:-}" ]; then args+=(-DCMAKE_BUILD_TYPE="$KG_BUILD_TYPE"); fi
(cd "$here" && cmake "${args[@]}" "$@")
cmake --build "$build" -j "$jobs"
