#!/usr/bin/env bash
set -uo pipefail
dir=${1:?folder}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
run=""; [ "$(id -u)" -eq 0 ] && run="runuser -u kgpg --"
if $run "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
  $run "$bindir/pg_ctl" -D "$dir/data" -m fast stop >/dev/null
fi
