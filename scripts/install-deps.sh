#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: packages already present are left as they are.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql qt6-translations-l10n
  qt6-pdf-dev qt6-image-formats-plugins qt6-charts-dev libqt6opengl6-dev
  libgl-dev libxkbcommon-dev
  libcurl4-openssl-dev libssl-dev libmicrohttpd-dev libxlsxwriter-dev
  libsqlite3-dev sqlite3 libzip-dev libsodium-dev zlib1g-dev
  fonts-liberation fonts-dejavu-core
  postgresql postgresql-client libpq-dev
  poppler-utils xvfb xauth curl openssl imagemagick
  python3 python3-zeep python3-aiosmtpd python3-openpyxl
  libreoffice-writer-nogui libreoffice-calc-nogui
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: todos los paquetes ya están instalados"
  exit 0
fi

echo "install-deps: instalando ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
