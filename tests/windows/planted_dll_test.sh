#!/usr/bin/env bash
# Nothing is loaded from the programs' own folder. The wizard and the
# command-line installer of one bitness (a planted DLL of the same
# bitness, run in a prefix of that bitness) are copied into a folder of
# their own (as into Downloads) and run once with Wine's trace of loaded
# DLLs: the command-line installer installs into a stand-in Arduino folder
# and installs the driver, the wizard shows its window and runs its driver
# check. Every DLL so loaded that is not a KnownDLL, and the names that
# programs like these are known to load (comctl32, newdev, cfgmgr32,
# version), is then planted beside them: a DLL that marks its loading and
# refuses to stay. With Wine told to prefer a native DLL of
# that name, one name at a time, then all of them at once, each program
# must still do its work and no planted DLL may be loaded. (One at a time
# the names are also planted one at a time: Wine's own start-up would
# take some of the others from the folder.)
#
# Wine keeps no KnownDLLs: the list below is the names that Windows 7 and
# Windows 10 both list in HKLM\SYSTEM\CurrentControlSet\Control\Session
# Manager\KnownDLLs, less setupapi, which the programs load by full path
# (so it is planted too). Wine resolves the imports of its own system DLLs
# through the program's folder as well; a name that it so takes from there
# before any code of ours runs (the process then fails to start) is
# reported as Wine's start-up, and fails the test only when the program
# itself imports it. On Windows those are dependencies of KnownDLLs, which
# it takes from the system folder.
#
#   planted_dll_test.sh WIZARD_EXE CLI_EXE PLANTED_DLL LINUX_BUILD OBJDUMP
set -euo pipefail
wizard_exe="$1"
cli_exe="$2"
wizard_name="$(basename "$wizard_exe")"
cli_name="$(basename "$cli_exe")"
planted="$3"
linux="$4"
objdump="$5"
fixture_maker="$linux/tools/arduino_fixture/make-arduino-fixture"
known=" advapi32 clbcatq comdlg32 difxapi gdi32 imagehlp imm32 kernel32 msctf msvcrt normaliz nsi ole32 oleaut32 psapi sechost shell32 shlwapi user32 wldap32 ws2_32 "
always="comctl32 newdev cfgmgr32 version"
base_overrides="$WINEDLLOVERRIDES"
work="$(mktemp -d)"
cleanup() {
  end_x_session
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "planted_dll_test: $*" >&2
  exit 1
}
. "$(dirname "$0")/x_session.sh"
start_xvfb
keep_wineserver

dir="$WINEPREFIX/drive_c/planted"
rm -rf "$dir" "$WINEPREFIX/drive_c/planted-arduino"
mkdir -p "$dir"
cp "$wizard_exe" "$dir/$wizard_name"
cp "$cli_exe" "$dir/$cli_name"
"$fixture_maker" "$WINEPREFIX/drive_c/planted-arduino/arduino-0022" 0022 >/dev/null

# run_PROGRAM LOG: 0 when the program did its work. A run that lost Wine's
# server (not the program's doing) is made once more.
run_cli() {
  local _
  for _ in 1 2; do
    wine "$dir/$cli_name" --dir C:/planted-arduino/arduino-0022 --libraries all \
      --driver install >"$1" 2>&1 && tr -d '\r' <"$1" | grep -q '^Done: ' && return 0
    lost_wineserver "$1" || return 1
    keep_wineserver
  done
  return 1
}
run_wizard() {
  run_wizard_once "$1" && return 0
  lost_wineserver "$1" || return 1
  run_wizard_once "$1"
}
run_wizard_once() {
  local ok=1
  if start_wizard "$dir/$wizard_name" "$1"; then
    # Next, and the driver check to its end: the setup services are used.
    local header='0 0 400 60' before
    before="$(region $header)"
    click 305 336
    wait_change "$before" $header "the driver page"
    wait_begin
    while in_time; do
      if drawn 320 260 150 26 || drawn 30 260 120 26; then
        ok=0
        break
      fi
      kill -0 "$wine_pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  kill "$wine_pid" 2>/dev/null || true
  keep_wineserver # the wizard's helpers ended with it
  wine_pid=""
  return "$ok"
}

# The DLLs (name, no extension, lower case) that the traced process loaded.
loaded_dlls() {
  awk -v exe="$1" 'index($0, ":trace:loaddll:") {
      split($0, f, ":"); pid = f[1]
      if (index($0, exe)) ours[pid] = 1
      if ((pid in ours) && match($0, /Loaded L"[^"]*"/)) {
        path = tolower(substr($0, RSTART + 8, RLENGTH - 9))
        n = split(path, part, /\\\\/)
        if (part[n] ~ /\.dll$/) print substr(part[n], 1, length(part[n]) - 4)
      }
    }' "$2" | sort -u
}

# Whether the planted NAME.dll was loaded in the run that LOG traced: its
# mark, or the trace's word (a DLL that is itself kernel32's dependency
# cannot mark anything).
planted_loaded() {
  [ -e "$dir/$1.dll.loaded" ] ||
    tr 'A-Z' 'a-z' <"$2" | grep -qF "\\\\planted\\\\$1.dll\" at"
}

summary=""
for program in cli wizard; do
  exe="$cli_name"
  [ "$program" = wizard ] && exe="$wizard_name"
  rm -f "$dir"/*.dll "$dir"/*.loaded
  WINEDEBUG=+loaddll "run_$program" "$work/trace" ||
    fail "$exe failed without planted DLLs: $(tr -d '\r' <"$work/trace" | grep -v ':trace:' | tail -3)"
  names=()
  for name in $(loaded_dlls "$exe" "$work/trace") $always; do
    case "$known" in *" $name "*) continue ;; esac
    case " ${names[*]} " in *" $name "*) continue ;; esac
    names+=("$name")
  done
  imports=" $("$objdump" -p "$dir/$exe" | awk '/DLL Name:/ { print tolower($3) }' | sed 's/\.dll$//' | tr '\n' ' ') "
  late=()
  startup=()
  for name in "${names[@]}"; do
    rm -f "$dir"/*.dll "$dir"/*.loaded
    cp "$planted" "$dir/$name.dll"
    if WINEDEBUG=+loaddll WINEDLLOVERRIDES="$base_overrides;$name=n,b" "run_$program" "$work/log"; then
      ! planted_loaded "$name" "$work/log" || fail "$exe loaded $name.dll from its own folder"
      late+=("$name")
    elif planted_loaded "$name" "$work/log"; then
      case "$imports" in
        *" $name "*) fail "$exe imports $name.dll, which is not a KnownDLL, and took it from its own folder" ;;
      esac
      startup+=("$name")
    else
      fail "$exe failed with $name.dll planted beside it: $(tr -d '\r' <"$work/log" | grep -v ':trace:' | tail -3)"
    fi
  done
  rm -f "$dir"/*.dll "$dir"/*.loaded
  for name in "${late[@]}"; do
    cp "$planted" "$dir/$name.dll"
  done
  all="$(IFS=,; echo "${late[*]}")"
  WINEDEBUG=+loaddll WINEDLLOVERRIDES="$base_overrides;$all=n,b" "run_$program" "$work/log" ||
    fail "$exe failed with all of $all planted and preferred: $(tr -d '\r' <"$work/log" | grep -v ':trace:' | tail -3)"
  for name in "${late[@]}"; do
    ! planted_loaded "$name" "$work/log" || fail "$exe loaded $name.dll from its own folder"
  done
  summary="$summary
$exe: not loaded from its folder: ${late[*]}; taken from it by Wine's start-up: ${startup[*]:-none}"
done
rm -f "$dir"/*.dll "$dir"/*.loaded
echo "planted_dll_test:$summary"
