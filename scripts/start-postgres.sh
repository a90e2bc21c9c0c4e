#!/usr/bin/env bash
# Starts a throw-away PostgreSQL server on 127.0.0.1 for the tests and prints the
# URL to use in KG_TEST_PG_URL. Usage: start-postgres.sh DIR [PORT]
#
# Roles (loopback only, trust authentication: a server for tests and demos):
#   kgadmin  the cluster's superuser, used by this script only;
#   kgowner  owns database kgtest and lays the schema out (KG_TEST_PG_OWNER_URL:
#            the printed URL with user kgowner);
#   kgtest   the role the servers run as: NOSUPERUSER NOCREATEDB NOCREATEROLE
#            NOBYPASSRLS, owns nothing, may not create anything; the owner grants it
#            what it needs (vextor-appserver --owner-url).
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
  $run test -w "$dir" || { echo "start-postgres: el usuario kgpg no llega a $dir (carpetas superiores sin permiso de paso)" >&2; exit 1; }
fi
# A cluster of the earlier layout (kgtest its superuser) is laid out anew.
if [ -f "$dir/data/PG_VERSION" ] && [ ! -f "$dir/data/kg-roles" ]; then
  if [ -f "$dir/data/postmaster.pid" ]; then $run "$bindir/pg_ctl" -D "$dir/data" -m fast stop >/dev/null; fi
  rm -rf "$dir/data"
fi
if [ ! -f "$dir/data/PG_VERSION" ]; then
  $run "$bindir/initdb" -D "$dir/data" -U kgadmin --auth=trust -E UTF8 >"$dir/initdb.log" 2>&1
fi
$run "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c fsync=off" start >/dev/null

psql() { $run "$bindir/psql" -h 127.0.0.1 -p "$port" -U kgadmin -v ON_ERROR_STOP=1 -q -X "$@"; }
psql -d postgres <<'SQL' >/dev/null
SELECT 'CREATE ROLE kgowner LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOBYPASSRLS'
 WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kgowner') \gexec
SELECT 'CREATE ROLE kgtest LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOBYPASSRLS NOINHERIT'
 WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kgtest') \gexec
ALTER ROLE kgowner NOSUPERUSER NOCREATEDB NOCREATEROLE NOBYPASSRLS;
ALTER ROLE kgtest NOSUPERUSER NOCREATEDB NOCREATEROLE NOBYPASSRLS NOINHERIT;
SELECT 'CREATE DATABASE kgtest OWNER kgowner ENCODING ''UTF8'''
 WHERE NOT EXISTS (SELECT 1 FROM pg_database WHERE datname = 'kgtest') \gexec
REVOKE ALL ON DATABASE kgtest FROM PUBLIC;
GRANT CONNECT ON DATABASE kgtest TO kgtest;
SQL
psql -d kgtest <<'SQL' >/dev/null
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO kgtest;
SQL
touch "$dir/data/kg-roles"
echo "postgresql://kgtest@127.0.0.1:$port/kgtest"
