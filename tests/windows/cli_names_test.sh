#!/usr/bin/env bash
# The Windows command-line installer under Wine with --dir below folders
# whose names hold letters outside ASCII (accents, Cyrillic, CJK, an emoji):
# recognition, the install (the same tree as the Linux installer's), the
# messages, which name the folder with its letters as UTF-8 when piped, and
# the installer's record in the folder: --verify finds every file as
# installed, and --uninstall gives back the folder as it was.
#
#   cli_names_test.sh TAVRINKIT_INSTALL_EXE LINUX_BUILD
set -euo pipefail
exe="$1"
linux="$2"
fixture_maker="$linux/tools/arduino_fixture/make-arduino-fixture"
. "$(dirname "$0")/wine_server.sh"
wine_script_start cli_names_test

"$fixture_maker" "$work/arduino-0022" 0022 >/dev/null
"$fixture_maker" "$work/pristine" 0022 >/dev/null
"$linux/src/cli/tavrinkit-install" --dir "$work/arduino-0022" --libraries all \
  >"$work/linux.log" 2>&1 || fail "the Linux installer failed: $(tail -3 "$work/linux.log")"

# Folder names below C:/, each one case.
names=("Jürgen Ärduino" "Пользователь" "日本語のフォルダ" "emoji 😀 folder")
rm -rf "$WINEPREFIX/drive_c/names"
for name in "${names[@]}"; do
  target="$WINEPREFIX/drive_c/names/$name/arduino-0022"
  "$fixture_maker" "$target" 0022 >/dev/null
  dir="C:/names/$name/arduino-0022"
  shown="C:\\names\\$name\\arduino-0022\\" # as Windows writes it
  wine "$exe" --dir "$dir" --libraries all >"$work/out.log" 2>"$work/err.log" ||
    fail "\"$name\": the installer failed: $(tr -d '\r' <"$work/err.log" | head -5)"
  tr -d '\r' <"$work/out.log" | grep -qF "Installing into Arduino 0022 in \"$shown\"" ||
    fail "\"$name\": the folder is not named with its letters: $(tr -d '\r' <"$work/out.log" | head -2)"
  bash "$(dirname "$0")/compare_trees.sh" "$work/arduino-0022" "$target" ||
    fail "\"$name\": the installed tree differs from the Linux install"
  wine "$exe" --dir "$dir" --verify >"$work/out.log" 2>"$work/err.log" ||
    fail "\"$name\": --verify failed: $(tr -d '\r' <"$work/err.log" | head -3)"
  tr -d '\r' <"$work/out.log" | grep -qF "Verified: every installed file is as this installer installs it." ||
    fail "\"$name\": --verify said: $(tr -d '\r' <"$work/out.log" | head -3)"
  wine "$exe" --dir "$dir" --uninstall >"$work/out.log" 2>"$work/err.log" ||
    fail "\"$name\": --uninstall failed: $(tr -d '\r' <"$work/err.log" | head -3)"
  tr -d '\r' <"$work/out.log" | grep -qF "Uninstalled: the folder is as it was before the first installation." ||
    fail "\"$name\": --uninstall said: $(tr -d '\r' <"$work/out.log" | head -3)"
  bash "$(dirname "$0")/compare_trees.sh" "$work/pristine" "$target" ||
    fail "\"$name\": --uninstall did not give back the folder as it was"
  # A folder that is not an Arduino folder is named with its letters too,
  # as Windows writes it.
  mkdir -p "$WINEPREFIX/drive_c/names/$name/empty"
  status=0
  wine "$exe" --dir "C:/names/$name/empty" >"$work/out.log" 2>"$work/err.log" || status=$?
  [ "$status" -eq 2 ] || fail "\"$name\": an empty folder gave exit $status"
  tr -d '\r' <"$work/err.log" | grep -qF "Not a supported Arduino folder: \"C:\\names\\$name\\empty\\\"" ||
    fail "\"$name\": the refusal does not name the folder: $(tr -d '\r' <"$work/err.log" | head -2)"
done
echo "cli_names_test: ${#names[@]} folders recognised, installed into, verified and uninstalled"
