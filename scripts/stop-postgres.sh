#!/usr/bin/env bash
# Stops the server of start-postgres.sh. Usage: stop-postgres.sh DIR
set -uo pipefail
dir=${1:?folder}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
run=""; [ "$(id -u)" -eq 0 ] && run="runuser -u kgpg --"
if [ -f "$dir/data/postmaster.pid" ]; then
  $run "$bindir/pg_ctl" -D "$dir/data" -m fast stop >/dev/null
fi
