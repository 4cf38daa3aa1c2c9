#!/usr/bin/env bash
# Installs everything the viewer and its tests need on Debian 12, as root: the build tools and libraries,
# Chromium and Xvfb for the browser and window tests, and the front-end libraries from package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build ccache mold pkg-config git ca-certificates python3 clang-format
  libcurl4-openssl-dev libssl-dev libcpp-httplib-dev nlohmann-json3-dev libzip-dev libpugixml-dev
  libjpeg62-turbo-dev libspng-dev libxlsxwriter-dev libkissfft-dev libeigen3-dev libsqlite3-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  chromium xvfb xauth imagemagick python3-openpyxl fonts-dejavu-core iproute2
  curl desktop-file-utils appstream
)

# Node.js and npm come with this machine image (not from Debian); Debian's own packages are taken only
# when they are absent, since the two conflict.
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
