#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need.
# Does nothing when every package is already present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libfltk1.3-dev libpng-dev libzip-dev zlib1g-dev
  libgtest-dev libbenchmark-dev
  fonts-dejavu-core xvfb xauth xdotool x11-apps imagemagick
  openjdk-17-jdk-headless unzip zip
  python3
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(clang libclang-rt-14-dev valgrind)
  # the system calls that the crash tests rebuild disk states from
  packages+=(strace)
  # a small window manager (and the core fonts it draws with) for the
  # keyboard tests, and the desktop entry's validator
  packages+=(twm xfonts-base desktop-file-utils)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
