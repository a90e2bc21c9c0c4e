#!/usr/bin/env bash
# The test command: installs the Debian packages, builds everything, starts a
# PostgreSQL server on loopback for the tests that use one, runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build=${KG_BUILD_DIR:-$here/build}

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
else
  echo "test: sin PostgreSQL; las pruebas de PostgreSQL se omiten"
fi

export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "${KG_JOBS:-$(nproc)}" --timeout 600
