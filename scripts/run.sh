#!/usr/bin/env bash
# Builds both programs, the wizard and the command-line installer, says
# where they are, and opens the wizard. Installs missing Debian packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tavrinkit tavrinkit-install
build="$(pwd)/build"
cat >&2 <<TEXT
The wizard:                  $build/tavrinkit
The command-line installer:  $build/src/cli/tavrinkit-install
  (to call it by its name: export PATH="$build/src/cli:\$PATH")
Opening the wizard.
TEXT
exec "$build/tavrinkit" "$@"
