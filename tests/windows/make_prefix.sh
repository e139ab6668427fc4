#!/usr/bin/env bash
# Makes a fresh Wine prefix for the Windows tests: ROOT/prefix, with
# ROOT/home as the user's home (Wine links Documents and the other shell
# folders to it, so nothing of the real home is seen or written). WINEARCH
# (win32 or win64) comes from the environment; VERSION, when given, is the
# Windows version the prefix reports (winxp, win7, win10...). The user's
# profile folder C:/users/NAME/ is named after USER, which Wine reads in
# every process: the programs run in the prefix need the same USER.
#
#   make_prefix.sh ROOT [VERSION]
set -euo pipefail
root="$1"
version="${2:-}"
rm -rf "$root"
mkdir -p "$root/home"
export WINEPREFIX="$root/prefix" HOME="$root/home"
wineboot -i >/dev/null 2>&1
if [ -n "$version" ]; then
  wine winecfg -v "$version" >/dev/null 2>&1
fi
wineserver -w
test -d "$WINEPREFIX/drive_c/windows/system32"
