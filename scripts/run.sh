#!/usr/bin/env bash
# Builds the wizard and opens it. Installs missing Debian packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tavrinkit
exec ./build/tavrinkit "$@"
