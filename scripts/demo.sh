#!/usr/bin/env bash
# The demo: SQLite demo database, the application server, the integration
# service and the attachment store on loopback, and the integration log opened
# in tervane-host as the demo user ADMIN. The servers stop when the host closes.
#
#   KG_BUILD_DIR   build folder (default: build/)
#   KG_DEMO_DIR    demo data folder (default: ~/.local/share/vextor/demo)
#   KG_DEMO_RESET  1 = rebuild the demo database even if it exists
#   KG_APPSERVER_PORT, KG_INTEGRATION_PORT, KG_ATTACHMENT_PORT
#                  ports (default 8211, 8733, 8734)
#   KG_DEMO_PG_PORT  with a port, the demo data lives in PostgreSQL instead: a server
#                  of its own in $KG_DEMO_DIR/pg (scripts/start-postgres.sh) on that
#                  loopback port, the schema laid out by the owner role kgowner and the
#                  servers running as the ordinary role kgtest (no superuser)
# Extra arguments go to tervane-host.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KG_BUILD_DIR:-$here/build}
bin=$build/bin
demo=${KG_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/vextor/demo}
app_port=${KG_APPSERVER_PORT:-8211}
int_port=${KG_INTEGRATION_PORT:-8733}
att_port=${KG_ATTACHMENT_PORT:-8734}
password=${VEXTOR_DEMO_PASSWORD:-vextor}   # the demo users' password (erp/app-server/README.md)
pg_port=${KG_DEMO_PG_PORT:-}

say() { echo "demo: $*"; }
fail() { echo "demo: $*" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  fail "no hay pantalla gráfica. Ejecute la demostración bajo Xvfb: xvfb-run -a scripts/run.sh"
fi

for p in vextor-appserver quibo-integration-service quibo-attachment-store tervane-host; do
  [ -x "$bin/$p" ] || fail "falta $bin/$p; compile primero con scripts/build.sh"
done
[ -f "$build/lib/libKGnLgqib.so" ] || fail "falta $build/lib/libKGnLgqib.so; compile primero con scripts/build.sh"
command -v sqlite3 >/dev/null || fail "falta sqlite3 (scripts/install-deps.sh lo instala)"
if [ -n "$pg_port" ]; then command -v psql >/dev/null || fail "falta psql (scripts/install-deps.sh lo instala)"; fi
command -v curl >/dev/null || fail "falta curl (scripts/install-deps.sh lo instala)"

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for p in "$app_port" "$int_port" "$att_port"; do
  port_free "$p" || fail "el puerto $p de 127.0.0.1 ya está en uso (¿otra demostración abierta?)"
done

mkdir -p "$demo"
chmod 700 "$demo"
db=$demo/vextor.db
int_url="http://127.0.0.1:$int_port/SHTTPRIOServiceManager.svc"
att_url="http://127.0.0.1:$att_port/SMTOMServiceManager.svc"
export VEXTOR_REGISTRY_DIR=$demo/registro
export VEXTOR_DEMO_PASSWORD=$password

# ---------------------------------------------------------------- database
# SQLite by default; on PostgreSQL the owner lays the schema out and the servers run
# as the serving role, which is no superuser and owns nothing.
setup=()
if [ -n "$pg_port" ]; then
  pgdir=$demo/pg
  # The database server runs as its own system user, which passes through the folder.
  if [ "$(id -u)" -eq 0 ]; then chmod 711 "$demo"; fi
  database=$("$here/scripts/start-postgres.sh" "$pgdir" "$pg_port")
  owner_url=${database/\/\/kgtest@/\/\/kgowner@}
  setup=(--owner-url "$owner_url")
  sql() { psql "$owner_url" -q -X -A -t -F '|' -c "$1"; }
  have_data() { [ "$(sql "SELECT COUNT(*) FROM pg_tables WHERE tablename = 'gn_webse'" 2>/dev/null)" = 1 ]; }
else
  database=$db
  sql() { LC_ALL=C sqlite3 "$db" "$1"; }
  have_data() { [ -f "$db" ]; }
fi
# The service addresses of the demo companies (Gn_WEBSE) must name the services
# started below; when they do not, the demo data is laid out again.
addresses_match() {
  local m g
  m=$(sql "SELECT COUNT(*) FROM Gn_WEBSE WHERE TIP_SERV='M' AND WES_URLU<>'$att_url'" 2>/dev/null) || return 1
  g=$(sql "SELECT COUNT(*) FROM Gn_WEBSE WHERE TIP_SERV='G' AND WES_URLU<>'$int_url'" 2>/dev/null) || return 1
  [ "$m" = 0 ] && [ "$g" = 0 ]
}
if ! have_data || [ "${KG_DEMO_RESET:-0}" = 1 ] || ! addresses_match; then
  say "creando la base de demostración en $database"
  "$bin/vextor-appserver" --database "$database" "${setup[@]}" --create-schema --demo-data \
      --demo-integration-url "$int_url" --demo-attachment-url "$att_url" --init-only \
      --mailbox-key-file "$demo/buzones.key"
fi

# ---------------------------------------------------------------- registry
# The application server's class, as class activation resolves it.
mkdir -p "$VEXTOR_REGISTRY_DIR"
cat > "$VEXTOR_REGISTRY_DIR/system.ini" <<EOF
[HKEY_CLASSES_ROOT\\KGnLgqib.KGnLgqibDmr\\CLSID]
@=s:{A354F7F2-E591-4A1E-B715-C484D22D6A2D}
[HKEY_CLASSES_ROOT\\CLSID\\{A354F7F2-E591-4A1E-B715-C484D22D6A2D}\\ProgID]
@=s:KGnLgqib.KGnLgqibDmr
[HKEY_CLASSES_ROOT\\CLSID\\{A354F7F2-E591-4A1E-B715-C484D22D6A2D}\\WebService]
URL=s:http://%COMPUTER%:$app_port/KWsPxWCF
[HKEY_CLASSES_ROOT\\KGnLgqibBD.KGnLgqib\\CLSID]
@=s:{14C9468E-7FB6-441B-85FB-FFC4CD01B041}
[HKEY_CLASSES_ROOT\\CLSID\\{14C9468E-7FB6-441B-85FB-FFC4CD01B041}\\ProgID]
@=s:KGnLgqibBD.KGnLgqib
[HKEY_CLASSES_ROOT\\CLSID\\{14C9468E-7FB6-441B-85FB-FFC4CD01B041}\\WebService]
URL=s:http://%COMPUTER%:$app_port/KWsPxWCF
EOF

# ---------------------------------------------------------------- attachments
# One small PDF per attachment row of the demo data (GN_ADJUN).
pdf() {   # pdf <file> <text>
  local out=$1 text=$2 body objs=() off=0 i
  local parts=(
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj"
    "4 0 obj << /Length $((${#text} + 31)) >> stream
BT /F1 18 Tf 72 700 Td ($text) Tj ET
endstream endobj"
    "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj"
  )
  body="%PDF-1.4"$'\n'
  for i in "${parts[@]}"; do
    objs+=("${#body}")
    body+="$i"$'\n'
  done
  off=${#body}
  body+="xref"$'\n'"0 6"$'\n'"0000000000 65535 f "$'\n'
  for i in "${objs[@]}"; do body+=$(printf '%010d 00000 n ' "$i")$'\n'; done
  body+="trailer << /Size 6 /Root 1 0 R >>"$'\n'"startxref"$'\n'"$off"$'\n'"%%EOF"$'\n'
  printf '%s' "$body" > "$out"
}
src=$demo/anexos-origen
mkdir -p "$src"
puts=()
while IFS='|' read -r empr rad adj name; do
  [ -n "$empr" ] || continue
  name=${name// /}
  f="$src/${empr}_${rad}_${adj}.pdf"
  [ -f "$f" ] || pdf "$f" "Lunderhal - anexo $name (empresa $empr, radicado $rad)"
  puts+=(--put "$empr:$rad:$adj=$f")
done < <(sql "SELECT COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB FROM GN_ADJUN")

# ---------------------------------------------------------------- servers
pids=()
stop_servers() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ -n "$pg_port" ]; then "$here/scripts/stop-postgres.sh" "$pgdir"; fi
}
trap stop_servers EXIT
trap 'exit 130' INT TERM

logs=$demo/registros
mkdir -p "$logs"
"$bin/vextor-appserver" --listen 127.0.0.1 --port "$app_port" --database "$database" \
    --mailbox-key-file "$demo/buzones.key" >"$logs/appserver.log" 2>&1 &
pids+=($!)
"$bin/quibo-integration-service" --listen 127.0.0.1 --port "$int_port" --database "$database" \
    --files "$demo/quibo-files" >"$logs/integration.log" 2>&1 &
pids+=($!)
"$bin/quibo-attachment-store" --listen 127.0.0.1 --port "$att_port" --database "$database" \
    --files "$demo/attachment-files" "${puts[@]}" >"$logs/attachments.log" 2>&1 &
pids+=($!)

wait_for() {   # wait_for <name> <url> <log>
  local i
  for i in $(seq 1 100); do
    if curl -fs -o /dev/null "$2"; then return 0; fi
    sleep 0.1
  done
  cat "$3" >&2
  fail "$1 no respondió en $2"
}
wait_for "el servidor de aplicaciones" "http://127.0.0.1:$app_port/KWsPxWCF?wsdl" "$logs/appserver.log"
wait_for "el servicio de integración" "$int_url?wsdl" "$logs/integration.log"
wait_for "el almacén de anexos" "$att_url?wsdl" "$logs/attachments.log"
say "servidores en 127.0.0.1:$app_port, :$int_port y :$att_port (registros en $logs)"

# ---------------------------------------------------------------- host
umask 077
printf '%s\n' "$password" > "$demo/clave-demo"
say "abriendo el log de integración en tervane-host como ADMIN, empresa 1"
"$bin/tervane-host" --user ADMIN --password-file "$demo/clave-demo" --company 1 \
    --server 127.0.0.1 --connection-kind DCOM --open "$@"
