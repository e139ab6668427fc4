#!/usr/bin/env bash
# Makes a fresh Wine prefix for the Windows tests: ROOT/prefix, with
# ROOT/home as the user's home (Wine links Documents and the other shell
# folders to it, so nothing of the real home is seen or written). WINEARCH
# (win32 or win64) comes from the environment; VERSION, when given, is the
# Windows version the prefix reports (winxp, win7, win10...). The user's
# profile folder C:/users/NAME/ is named after USER, which Wine reads in
# every process: the programs run in the prefix need the same USER.
#
# A prefix takes 600 MB (1.3 GB for win64): the tests remove theirs when
# they pass and keep it for inspection when they fail. ROOT/running holds
# a mark of each step still under way or failed, this one's first.
#
#   make_prefix.sh ROOT [VERSION]
set -euo pipefail
root="$1"
version="${2:-}"
rm -rf "$root"
mkdir -p "$root/home" "$root/running"
touch "$root/running/make_prefix"
export WINEPREFIX="$root/prefix" HOME="$root/home"
wineboot -i >/dev/null 2>&1
# The build number the prefix reports, from the registry.
build() {
  wine reg query 'HKLM\Software\Microsoft\Windows NT\CurrentVersion' /v CurrentBuildNumber \
    2>/dev/null | tr -d '\r' | awk '$1 == "CurrentBuildNumber" { print $3 }'
}
# Whether the build number is the one of the asked-for version.
reports() {
  local b
  b="$(build)"
  case "$version" in
    winxp) [ "$b" = 2600 ] ;;
    winxp64) [ "$b" = 3790 ] ;;
    win7) [ "$b" = 7600 ] || [ "$b" = 7601 ] ;;
    win10) [ "${b:-0}" -ge 10240 ] 2>/dev/null ;;
    *) true ;;
  esac
}
if [ -n "$version" ]; then
  # Once in a while the setting has not reached the registry when the
  # server ends: set it again until the prefix reports that version.
  for _ in 1 2 3; do
    wine winecfg -v "$version" >/dev/null 2>&1
    wineserver -w
    reports && break
  done
  reports || { echo "make_prefix.sh: the prefix does not report $version ($(build))" >&2; exit 1; }
fi
wineserver -w
test -d "$WINEPREFIX/drive_c/windows/system32"
rm "$root/running/make_prefix"
