#!/usr/bin/env bash
# Builds everything and runs every test: the CTest suite, then the extra
# stages (the suite again under ASan and UBSan, the window tests under
# valgrind, short fuzz runs), then the Windows build and its tests under
# Wine (scripts/windows/build-and-test.sh, its libraries cached between
# runs). Installs missing Debian packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINKIT_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
bash scripts/ci-extra.sh
bash scripts/windows/build-and-test.sh build-win
