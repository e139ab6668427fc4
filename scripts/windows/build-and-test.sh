#!/usr/bin/env bash
# The Windows program from a fresh Debian 12 machine, in one command:
#
#   scripts/windows/build-and-test.sh [BUILD_DIR]     (default: build-win)
#
# 1. installs the packages (mingw-w64, Wine, the build's own);
# 2. builds libpng, libzip and FLTK for 32-bit and 64-bit Windows, or
#    takes them from the cache (${XDG_CACHE_HOME:-~/.cache}/tavrinkit/,
#    keyed by architecture and version);
# 3. builds the Linux peers in BUILD_DIR/host (payload generator, fixture
#    maker, command-line installer, INF reader over our Linux layer, the
#    payload tests' pictures);
# 4. cross-builds the two 64-bit programs in BUILD_DIR/win64, then both
#    32-bit programs and their tests in BUILD_DIR;
# 5. runs the tests under Wine in fresh Wine prefixes (32-bit ones that
#    report Windows XP, 7 and 10, and 64-bit ones where the 32-bit program
#    runs under WoW64), and copies the wizard's page screenshots to
#    docs/screenshots/windows/.
# The programs are BUILD_DIR/tavrinkit.exe,
# BUILD_DIR/src/cli/tavrinkit-install.exe, BUILD_DIR/win64/tavrinkit64.exe
# and BUILD_DIR/win64/src/cli/tavrinkit-install64.exe.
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
deps="$(bash scripts/windows/build-libs.sh i686)"
deps64="$(bash scripts/windows/build-libs.sh x86_64)"

step "Linux peers"
cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINKIT_TESTS=ON >/dev/null
cmake --build "$host" -j"$jobs" --target payloadgen make-arduino-fixture tavrinkit-install inf_lines \
  payload_test
host="$(cd "$host" && pwd)"

step "64-bit Windows programs"
# -U: the libraries pkg-config names are found again (static archives only).
cmake -S . -B "$build/win64" -U "pkgcfg_lib_*" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTAVRINKIT_WIN_DEPS="$deps64" -DTAVRINKIT_TESTS=OFF \
  -DTAVRINKIT_HOST_PAYLOADGEN="$host/tools/payloadgen" >/dev/null
cmake --build "$build/win64" -j"$jobs"
win64="$(cd "$build/win64" && pwd)"

step "32-bit Windows programs and tests"
cmake -S . -B "$build" -U "pkgcfg_lib_*" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTAVRINKIT_WIN_DEPS="$deps" \
  -DTAVRINKIT_HOST_PAYLOADGEN="$host/tools/payloadgen" \
  -DTAVRINKIT_LINUX_BUILD="$host" -DTAVRINKIT_WIN64_BUILD="$win64" >/dev/null
cmake --build "$build" -j"$jobs"

step "tests under Wine"
# At most four at a time: Wine's start-up work is what they share, and more
# prefixes booting at once made every test slower (a trivial one went from
# 1 s to 38 s), not the whole run faster.
test_jobs=$((jobs < 4 ? jobs : 4))
status=0
ctest --test-dir "$build" --output-on-failure -j"$test_jobs" || status=$?

shots="$build/tests/windows/screenshots"
if [ "$(ls "$shots"/page[1-6]-*.png 2>/dev/null | wc -l)" -eq 6 ]; then
  mkdir -p docs/screenshots/windows
  cp "$shots"/page[1-6]-*.png docs/screenshots/windows/
  step "screenshots copied to docs/screenshots/windows/"
fi
# The tests remove their Wine prefixes when they pass (a failed one's stays
# for inspection): what is left is the build.
step "done (status $status; $(du -sh "$build" | cut -f1) left in $build)"
exit "$status"
