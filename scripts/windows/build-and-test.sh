#!/usr/bin/env bash
# The Windows program from a fresh Debian 12 machine, in one command:
#
#   scripts/windows/build-and-test.sh [BUILD_DIR]     (default: build-win)
#
# 1. installs the packages (mingw-w64, Wine, the build's own);
# 2. builds libpng, libzip and FLTK for Windows, or takes them from the
#    cache (${XDG_CACHE_HOME:-~/.cache}/tavrinkit/, keyed by version);
# 3. builds the Linux peers in BUILD_DIR/host (payload generator, fixture
#    maker, command-line installer, INF reader over our Linux layer, the
#    payload tests' pictures);
# 4. cross-builds both Windows programs and their tests in BUILD_DIR;
# 5. runs the tests under Wine in a fresh Wine prefix, and copies the
#    wizard's page screenshots to docs/screenshots/windows/.
# The programs are BUILD_DIR/tavrinkit.exe and
# BUILD_DIR/src/cli/tavrinkit-install.exe.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$repo"
build="${1:-build-win}"
host="$build/host"
jobs="$(nproc)"
step() { echo "== $* ($(date +%T))" >&2; }

step "packages"
bash scripts/install-deps.sh
bash scripts/windows/install-packages.sh

step "libraries"
deps="$(bash scripts/windows/build-libs.sh)"

step "Linux peers"
cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINKIT_TESTS=ON >/dev/null
cmake --build "$host" -j"$jobs" --target payloadgen make-arduino-fixture tavrinkit-install inf_lines \
  payload_test
host="$(cd "$host" && pwd)"

step "Windows programs and tests"
# -U: the libraries pkg-config names are found again (static archives only).
cmake -S . -B "$build" -U "pkgcfg_lib_*" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTAVRINKIT_WIN_DEPS="$deps" \
  -DTAVRINKIT_HOST_PAYLOADGEN="$host/tools/payloadgen" \
  -DTAVRINKIT_LINUX_BUILD="$host" >/dev/null
cmake --build "$build" -j"$jobs"

step "tests under Wine"
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" || status=$?

shots="$build/tests/windows/screenshots"
if [ "$(ls "$shots"/page[1-6]-*.png 2>/dev/null | wc -l)" -eq 6 ]; then
  mkdir -p docs/screenshots/windows
  cp "$shots"/page[1-6]-*.png docs/screenshots/windows/
  step "screenshots copied to docs/screenshots/windows/"
fi
step "done (status $status)"
exit "$status"
