#!/usr/bin/env bash
# Start-up time of the wizard to its first drawn window, on a private Xvfb
# in a throwaway home folder (the folder page lists that home's folders).
#
#   bench/payload_build/measure_startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp"
HOME="$work/home" TMPDIR="$work/tmp" xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
  "$build/bench/payload_build/startup_time" "$build/tavrinkit" "$runs"
