#!/usr/bin/env bash
# The run command: builds the module and opens it in the host program on the
# embedded default (SQLite demo database, servers on loopback).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" -DKG_BUILD_TESTS=OFF -DKG_BUILD_BENCH=OFF
exec "$here/scripts/demo.sh" "$@"
