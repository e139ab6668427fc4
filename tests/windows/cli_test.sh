#!/usr/bin/env bash
# The Windows command-line installer under Wine installs all libraries into
# a stand-in Arduino 0022 folder at C:/cli/arduino-0022/ and leaves the
# same tree as the Linux build's installer in an identical folder; an
# install that fails near its end (a folder where its last library file
# goes) is rolled back to the same tree as the Linux installer leaves,
# which puts back the files the run had replaced; then its driver step stages the INF, installs it into the system's store and
# removes the staged copy at its end. What a person reads (the text, the
# --log, the run's log in the folder) names the folder and the files below
# it with "\", as Windows writes paths; the --json object keeps "/".
#
#   cli_test.sh TAVRINKIT_INSTALL_EXE LINUX_BUILD
set -euo pipefail
exe="$1"
linux="$2"
fixture_maker="$linux/tools/arduino_fixture/make-arduino-fixture"
. "$(dirname "$0")/wine_server.sh"
wine_script_start cli_test

target="$WINEPREFIX/drive_c/cli/arduino-0022"
rm -rf "$WINEPREFIX/drive_c/cli"
"$fixture_maker" "$target" 0022 >/dev/null
"$fixture_maker" "$work/arduino-0022" 0022 >/dev/null
"$linux/src/cli/tavrinkit-install" --dir "$work/arduino-0022" --libraries all \
  >"$work/linux.log" 2>&1 || fail "the Linux installer failed: $(tail -3 "$work/linux.log")"
wine "$exe" --dir 'C:/cli/arduino-0022' --libraries all --log 'C:/cli/install.log' \
  >"$work/windows.log" 2>&1 || fail "the Windows installer failed: $(tail -5 "$work/windows.log")"
# Both report the same counts (the time line aside).
grep -v '^Time taken' "$work/linux.log" | sed 's|"[^"]*arduino-0022/"|FOLDER|' >"$work/l"
grep -v '^Time taken' "$work/windows.log" | tr -d '\r' | sed 's|"[^"]*arduino-0022\\"|FOLDER|' >"$work/w"
diff -u "$work/l" "$work/w" >&2 || fail "the two installers report differently"
bash "$(dirname "$0")/compare_trees.sh" "$work/arduino-0022" "$target" ||
  fail "the installed trees differ"
files="$(find "$target" -type f | wc -l)"

# Paths as a person reads them on Windows: the folder, and a file below it
# where the text names files (the plain text names none).
folder_shown='"C:\cli\arduino-0022\"'
file_shown='hardware\tools\avr\bin\tavrin.exe'
shows_windows_paths() { # FILE WHAT [files]
  local text
  text="$(tr -d '\r' <"$1")"
  grep -qF "$folder_shown" <<<"$text" || fail "$2 does not name the folder as $folder_shown: $(head -3 <<<"$text")"
  [ -z "${3:-}" ] || grep -qF "$file_shown" <<<"$text" ||
    fail "$2 does not name $file_shown: $(head -3 <<<"$text")"
  ! grep -qE 'arduino-0022/|bin/tavrin' <<<"$text" || fail "$2 names a path with \"/\": $(head -3 <<<"$text")"
}
shows_windows_paths "$work/windows.log" "the install's text"
shows_windows_paths "$WINEPREFIX/drive_c/cli/install.log" "the install's --log" files
shows_windows_paths "$target/.tavrinkit/last-run.log" "the run's log in the folder" files
wine "$exe" --dir 'C:/cli/arduino-0022' --dry-run --verbose --log 'C:/cli/dry.log' \
  >"$work/dry.out" 2>&1 || fail "the dry run failed: $(tail -5 "$work/dry.out")"
shows_windows_paths "$work/dry.out" "the dry run's text" files
shows_windows_paths "$WINEPREFIX/drive_c/cli/dry.log" "the dry run's --log" files
# The help names the installer's own folder the same way.
wine "$exe" --help 2>&1 | tr -d '\r' | grep -qF '; .tavrinkit\ in the folder keeps' ||
  fail "--help does not name .tavrinkit\\ the Windows way: $(wine "$exe" --help 2>&1 | grep -F tavrinkit/)"
# The JSON object is for scripts: "/" on every system, whatever was typed.
wine "$exe" --dir 'C:\cli\arduino-0022' --dry-run --json >"$work/dry.json" 2>"$work/dry.err" ||
  fail "the JSON dry run failed: $(tail -5 "$work/dry.err")"
python3 - "$work/dry.json" <<'PY' || fail "the JSON object does not keep \"/\": $(head -c 400 "$work/dry.json")"
import json, sys
o = json.load(open(sys.argv[1]))
assert o["folder"] == "C:/cli/arduino-0022/", o["folder"]
targets = [e["target"] or "" for e in o["entries"]]
assert "hardware/tools/avr/bin/tavrin.exe" in targets, targets[:3]
assert not any("\\" in t for t in targets), targets
PY

# The rollback: both installers fail at the same file and undo their run.
blocker=libraries/Tlc5940/keywords.txt
failed="$WINEPREFIX/drive_c/cli/failed"
"$fixture_maker" "$failed" 0022 >/dev/null
"$fixture_maker" "$work/failed" 0022 >/dev/null
mkdir -p "$failed/$blocker" "$work/failed/$blocker"
status=0
"$linux/src/cli/tavrinkit-install" --dir "$work/failed" --libraries all >"$work/l" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the Linux installer did not fail at the folder in its way"
status=0
wine "$exe" --dir 'C:/cli/failed' --libraries all >"$work/w" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the Windows installer did not fail at the folder in its way"
tr -d '\r' <"$work/w" | grep -qF "The Arduino folder was left as it was before the installation." ||
  fail "the failed install was not rolled back: $(tr -d '\r' <"$work/w" | tail -3)"
bash "$(dirname "$0")/compare_trees.sh" "$work/failed" "$failed" ||
  fail "the rolled-back trees differ"

# The driver step: Wine lists no system INF, so the staged INF is
# installed into the system's store (under its own name, as Wine does).
# The staged copy is removed again when the program ends (one left by a
# wizard that a test stopped is cleared first).
staged="$WINEPREFIX/drive_c/users/$(id -un)/Temp/cdc_acm_class.inf"
rm -f "$staged"
wine "$exe" --dir 'C:/cli/arduino-0022' --driver install >"$work/driver.log" 2>&1 ||
  fail "the driver step failed: $(tail -5 "$work/driver.log")"
[ ! -e "$staged" ] || fail "the staged INF was left in the temporary folder ($staged)"
cmp -s "$(dirname "$0")/../../payload/cdc_acm_class.inf" \
  "$WINEPREFIX/drive_c/windows/inf/cdc_acm_class.inf" ||
  fail "--driver install put no copy of the INF into C:/windows/inf: $(tr -d '\r' <"$work/driver.log" | head -3)"
echo "cli_test: $files files equal to the Linux install; paths read with \"\\\", JSON with \"/\"; a failed install rolled back; driver installed"
