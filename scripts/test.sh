#!/usr/bin/env bash
# The test command: installs the Debian packages, builds everything with a
# preset (default "ci": warnings are errors), starts a PostgreSQL server on
# loopback for the tests that use one, and runs every test.
#
#   scripts/test.sh               the normal suite
#   scripts/test.sh asan-ubsan    the whole suite under AddressSanitizer and
#                                 UndefinedBehaviorSanitizer (build-asan/)
#   scripts/test.sh tsan          the servers' tests under ThreadSanitizer (build-tsan/)
#
# KG_JOBS parallel jobs (default: all cores), KG_PG_PORT the PostgreSQL port
# (default 55432), KG_BUILD_DIR another build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/presets.sh"
preset=${1:-ci}
build=$(kg_build_dir "$here" "$preset")
jobs=${KG_JOBS:-$(nproc)}

"$here/scripts/install-deps.sh"
KG_PRESET=$preset "$here/scripts/build.sh"

pgdir=$(mktemp -d /tmp/kg-pg.XXXXXX)
chmod 755 "$pgdir"
cleanup() { "$here/scripts/stop-postgres.sh" "$pgdir"; rm -rf "$pgdir"; }
trap cleanup EXIT
if url=$("$here/scripts/start-postgres.sh" "$pgdir" "${KG_PG_PORT:-55432}"); then
  # The servers run as kgtest; the schema is laid out by its owner kgowner.
  export KG_TEST_PG_URL=$url
  export KG_TEST_PG_OWNER_URL=${url/\/\/kgtest@/\/\/kgowner@}
  export KG_TEST_PG_DIR=$pgdir
  echo "test: PostgreSQL en $url (propietario $KG_TEST_PG_OWNER_URL)"
elif [ -n "${CI:-}" ]; then
  # In CI the PostgreSQL variants must run: a server that does not start is a failure.
  echo "test: no se pudo iniciar PostgreSQL" >&2
  exit 1
else
  echo "test: sin PostgreSQL; las pruebas de PostgreSQL se omiten"
fi

# The sanitizer options of this build (also for gtest's discovery runs).
. "$build/kg-test-env.sh"
export QT_QPA_PLATFORM=offscreen
filter=()
if [ "$preset" = tsan ]; then filter=(-L '^(platform/soap|erp/(app-server|integration-service|attachment-store))$'); fi
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600 "${filter[@]}"
