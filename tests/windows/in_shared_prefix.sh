#!/usr/bin/env bash
# Runs one test in the shared Wine prefix with its mark in ROOT/running
# (ROOT holds WINEPREFIX) while it runs. A test that passes takes its mark
# away; one that fails, or is stopped at its time limit, leaves it, and
# remove_prefix.sh then keeps the prefix for inspection.
#
#   in_shared_prefix.sh NAME COMMAND [ARG...]
set -uo pipefail
name="$1"
shift
marks="$(dirname "$WINEPREFIX")/running"
mkdir -p "$marks"
touch "$marks/$name"
"$@"
status=$?
[ "$status" -ne 0 ] || rm -f "$marks/$name"
exit "$status"
