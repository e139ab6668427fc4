#!/usr/bin/env bash
# The last test of the shared Wine prefix: ROOT (the prefix and its home,
# about 600 MB) is removed when every test in it passed, and kept for
# inspection when one failed or was stopped, which left its mark in
# ROOT/running (make_prefix.sh, in_shared_prefix.sh).
#
#   remove_prefix.sh ROOT
set -euo pipefail
root="$1"
[ -d "$root" ] || exit 0
marks="$(ls "$root/running" 2>/dev/null | tr '\n' ' ' || true)"
if [ -n "$marks" ]; then
  echo "kept $root for inspection: not passed there: $marks"
  exit 0
fi
# Its server first: it writes the registry back into the prefix as it ends.
WINEPREFIX="$root/prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
WINEPREFIX="$root/prefix" wineserver -w </dev/null >/dev/null 2>&1 || true
rm -rf "$root"
echo "removed $root: every test in it passed"
