#!/usr/bin/env bash
# Restarts the server of start-postgres.sh (fast mode: every connection is dropped)
# and waits until it accepts connections again. Usage: restart-postgres.sh DIR
set -euo pipefail
dir=${1:?folder}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
run=""; [ "$(id -u)" -eq 0 ] && run="runuser -u kgpg --"
$run "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w restart >/dev/null
