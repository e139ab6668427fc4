#!/usr/bin/env bash
# imports_test.sh OBJDUMP TABLE PROGRAM.exe...: what each program needs of
# Windows before any of its code runs, against the oldest Windows it
# promises (5.1.2, XP SP2, for a 32-bit program; 5.2, XP x64, for a 64-bit
# one). A program that asks for more does not start there at all.
#
# - DLLs: only those that Windows takes from its system folder whatever
#   lies beside the program (KnownDLLs on every Windows the programs run
#   on), and ntdll, which every process has. Any other name (comctl32,
#   zlib1.dll, libstdc++-6.dll, libwinpthread-1.dll...) is either missing
#   on the user's machine or loaded from the Downloads folder first.
# - functions: every imported function is in TABLE (import_versions.txt),
#   with a first Windows version no later than the promised one; one that
#   is not there, or is imported by number, fails as well. Windows names
#   the missing one ("The procedure entry point ... could not be located")
#   and ends the process.
# - the PE header: the subsystem and system versions it asks for are no
#   later than the promised one (Windows refuses a later one as "not a
#   valid Win32 application"), and there are no delay-loaded imports,
#   which this reading would not see.
#
# Wine cannot show any of this: it exports every function under every
# Windows version it reports.
set -euo pipefail
objdump="$1"
table="$2"
shift 2
dlls=" kernel32.dll msvcrt.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll ntdll.dll "

# The oldest Windows that a program of this PE format promises.
oldest_of() {
  case "$1" in
    pei-i386) echo "5.1.2 XP SP2" ;;
    pei-x86-64) echo "5.2 XP x64" ;;
    *) return 1 ;;
  esac
}

bad=0
for exe in "$@"; do
  name="$(basename "$exe")"
  format="$("$objdump" -f "$exe" | awk '/file format/ { print $NF }')"
  promise="$(oldest_of "$format")" || {
    echo "$name: unknown program format $format" >&2
    bad=1
    continue
  }
  # One line per fault on stderr, the summary on stdout.
  "$objdump" -p "$exe" | awk -v name="$name" -v oldest="${promise%% *}" \
    -v oldest_name="${promise#* }" -v dlls="$dlls" -v table="$table" '
    # -1, 0 or 1 as version a is before, equal to or after version b.
    function order(a, b,   x, y, i, n) {
      n = split(a, x, ".")
      if (split(b, y, ".") > n) n = split(b, y, ".")
      for (i = 1; i <= n; i++) {
        if (x[i] + 0 < y[i] + 0) return -1
        if (x[i] + 0 > y[i] + 0) return 1
      }
      return 0
    }
    function fault(text) { print name ": " text > "/dev/stderr"; faults++ }
    BEGIN {
      while ((getline line < table) > 0) {
        if (line ~ /^#/ || line !~ /[^ ]/) continue
        split(line, f, " ")
        first[tolower(f[1]) " " f[2]] = f[3]
      }
      latest = "0"
    }
    /^MajorSubsystemVersion/ { subsystem = $2 }
    /^MinorSubsystemVersion/ { subsystem = subsystem "." $2 }
    /^MajorOSystemVersion/ { os_version = $2 }
    /^MinorOSystemVersion/ { os_version = os_version "." $2 }
    /Delay Import Directory/ && $4 !~ /^0+$/ { fault("has delay-loaded imports, which this test does not read") }
    /^The Import Tables/ { in_imports = 1; next }
    in_imports && /^[A-Z]/ { in_imports = 0 }
    in_imports && /DLL Name:/ {
      dll = tolower($3)
      dll_count++
      if (index(dlls, " " dll " ") == 0)
        fault("imports " dll ", which is not a DLL that Windows always takes from its system folder")
      next
    }
    in_imports && dll != "" && /^\t[0-9a-f]+\t/ {
      function_name = $NF
      functions++
      if (NF < 3 || function_name == "<none>") {
        fault("imports a function of " dll " by number")
        next
      }
      key = dll " " function_name
      if (!(key in first)) {
        fault("imports " dll " " function_name ", which import_versions.txt does not list")
        next
      }
      if (order(first[key], oldest) > 0)
        fault("imports " dll " " function_name ", first in Windows " first[key] \
              ", later than its oldest Windows " oldest " (" oldest_name ")")
      if (order(first[key], latest) > 0) { latest = first[key]; latest_key = key }
    }
    END {
      if (order(subsystem, oldest) > 0)
        fault("asks for subsystem version " subsystem ", later than " oldest)
      if (order(os_version, oldest) > 0)
        fault("asks for system version " os_version ", later than " oldest)
      if (functions == 0)
        fault("no imported functions read")
      printf "%s: promises Windows %s (%s) and later: %d functions of %d DLLs, the latest first in %s (%s); subsystem %s\n",
        name, oldest, oldest_name, functions, dll_count, latest, latest_key, subsystem
      exit faults > 0
    }' || bad=1
done
exit "$bad"
