#!/usr/bin/env bash
# imports_test.sh OBJDUMP PROGRAM.exe...: each program is linked statically
# and may import only DLLs that every Windows system has. A DLL outside the
# list (zlib1.dll, libstdc++-6.dll, libwinpthread-1.dll...) would be missing
# on the user's machine.
set -euo pipefail
objdump="$1"
shift
allowed=" advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll newdev.dll ntdll.dll ole32.dll setupapi.dll shell32.dll user32.dll cfgmgr32.dll comdlg32.dll oleaut32.dll uuid.dll winspool.drv ws2_32.dll "
bad=0
for exe in "$@"; do
  dlls="$("$objdump" -p "$exe" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)"
  for d in $dlls; do
    case "$allowed" in
      *" $d "*) ;;
      *)
        echo "$(basename "$exe") imports $d" >&2
        bad=1
        ;;
    esac
  done
  echo "$(basename "$exe"): $(echo $dlls)"
done
exit "$bad"
