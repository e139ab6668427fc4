#!/usr/bin/env bash
# Installs the Debian 12 packages that the Windows build and its Wine test
# run need: the 32-bit and 64-bit mingw-w64 cross compilers (the win32
# thread model: see cmake/mingw-common.cmake), the tools to build the
# three libraries from source, Wine with its 32-bit and 64-bit halves, what
# the window tests drive it with, and the release's zip and signing tools.
# Does nothing when every package is present.
set -euo pipefail

packages=(
  cmake make pkg-config g++ dpkg-dev
  g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 mingw-w64-tools
  g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32
  libz-mingw-w64-dev libgtest-dev
  wine wine32:i386 wine64
  zip osslsigncode openssl
  xvfb xauth xdotool x11-apps imagemagick fonts-dejavu-core unzip
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# wine32 is an i386 package: the architecture must be known to dpkg first.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ] && [ -z "${need_update:-}" ]; then
  exit 0
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
