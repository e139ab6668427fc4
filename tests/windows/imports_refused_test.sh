#!/usr/bin/env bash
# imports_refused_test.sh OBJDUMP TABLE PROBE.exe: imports_test.sh refuses a
# 32-bit program that would not start on XP SP2 (imports_probe.c), naming
# each reason: a function that came later, a DLL that is not always taken
# from the system folder and its function that the table does not list,
# and the later subsystem and system versions in its header.
set -euo pipefail
objdump="$1"
table="$2"
probe="$3"
fail() {
  echo "imports_refused_test: $*" >&2
  exit 1
}
status=0
out="$(bash "$(dirname "$0")/imports_test.sh" "$objdump" "$table" "$probe" 2>&1)" || status=$?
[ "$status" -eq 1 ] || fail "exit $status, not 1: $out"
name="$(basename "$probe")"
while IFS= read -r expected; do
  grep -qxF "$name: $expected" <<<"$out" || fail "no line \"$name: $expected\" in: $out"
done <<'LINES'
imports kernel32.dll GetTickCount64, first in Windows 6.0, later than its oldest Windows 5.1.2 (XP SP2)
imports comctl32.dll, which is not a DLL that Windows always takes from its system folder
imports comctl32.dll InitCommonControls, which import_versions.txt does not list
asks for subsystem version 6.0, later than 5.1.2
asks for system version 6.0, later than 5.1.2
LINES
echo "imports_refused_test: $name refused for each of its five reasons"
