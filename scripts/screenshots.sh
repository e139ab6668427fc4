#!/usr/bin/env bash
# Takes a picture of every page of the wizard for the README.
#
#   scripts/screenshots.sh [OUT_DIR]     (default: docs/screenshots)
#
# The pictures come from the end-to-end test's own run of the wizard
# (tests/e2e/wizard_e2e.sh), so the README shows exactly what that test
# drives: a private Xvfb, xdotool clicks through the six pages with a
# stand-in Arduino 0022 folder in the Documents folder, the driver installed
# into a throwaway system folder, two libraries checked, and Install run to
# the finished page, each step waiting on evidence; then the maintenance
# page that the entry in the list of programs opens, before and after
# Uninstall. The home folder is a short fixed one, because its path shows
# on the folder page. Writes page1-welcome.png ... page6-finished.png,
# maintenance-1.png and maintenance-2.png.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)

build=${BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" \
  --target tavrinkit make-arduino-fixture tavrinkit-install >/dev/null

demo_home=/tmp/tavrinkit-demo
rm -rf "$demo_home"
TK_E2E_HOME=$demo_home bash tests/e2e/wizard_e2e.sh \
  "$build/tavrinkit" "$build/tools/arduino_fixture/make-arduino-fixture" \
  "$build/src/cli/tavrinkit-install" "$out"
