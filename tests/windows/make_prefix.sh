#!/usr/bin/env bash
# Makes a fresh Wine prefix for the Windows tests: ROOT/prefix, with
# ROOT/home as the user's home (Wine links Documents and the other shell
# folders to it, so nothing of the real home is seen or written).
set -euo pipefail
root="$1"
rm -rf "$root"
mkdir -p "$root/home"
export WINEPREFIX="$root/prefix" HOME="$root/home"
wineboot -i >/dev/null 2>&1
wineserver -w
test -d "$WINEPREFIX/drive_c/windows/system32"
