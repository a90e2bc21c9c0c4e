#!/usr/bin/env bash
# Starts a throw-away PostgreSQL server on 127.0.0.1 for the tests and prints the
# URL to use in KG_TEST_PG_URL. Usage: start-postgres.sh DIR [PORT]
set -euo pipefail
dir=${1:?folder}
port=${2:-55432}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "start-postgres: no PostgreSQL server installed" >&2; exit 1; }
run=""
if [ "$(id -u)" -eq 0 ]; then
  # The server refuses to run as root.
  id kgpg >/dev/null 2>&1 || useradd --system --no-create-home kgpg
  mkdir -p "$dir"; chown kgpg "$dir"
  run="runuser -u kgpg --"
fi
if [ ! -f "$dir/data/PG_VERSION" ]; then
  $run "$bindir/initdb" -D "$dir/data" -U kgtest --auth=trust -E UTF8 >"$dir/initdb.log" 2>&1
fi
$run "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c fsync=off" start >/dev/null
have=$($run "$bindir/psql" -h 127.0.0.1 -p "$port" -U kgtest -d postgres -Atc \
  "SELECT 1 FROM pg_database WHERE datname = 'kgtest'")
if [ "$have" != 1 ]; then
  $run "$bindir/createdb" -h 127.0.0.1 -p "$port" -U kgtest kgtest
fi
echo "postgresql://kgtest@127.0.0.1:$port/kgtest"
