#!/usr/bin/env bash
# Installs, as root, what the Windows stage needs on top of scripts/setup.sh: the mingw-w64 cross compiler
# (POSIX thread model), Debian's Windows build of zlib, Wine to run the programs, and the tools that build
# the Windows libraries from Debian's sources (scripts/windows/build_deps.sh). Installs only what is missing.
set -euo pipefail

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  libz-mingw-w64-dev
  wine wine64
  nasm perl make tcl dpkg-dev xz-utils debian-archive-keyring
)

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
