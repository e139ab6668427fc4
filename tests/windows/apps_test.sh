#!/usr/bin/env bash
# The entry in the list of programs under Wine, after installs by the
# command-line installer run from a download folder that is deleted next:
# Wine's own list (`wine uninstaller --list`) shows it with its name and
# version; its command, read from the registry and started as the list of
# programs starts it (run_entry.exe, over the wide registry calls), gives
# back the exact tree from before the installation and takes the entry
# out, and so does its quiet command; a failed installation makes no entry.
#
#   apps_test.sh TAVRINKIT_INSTALL_EXE RUN_ENTRY_EXE LINUX_BUILD
set -euo pipefail
exe="$1"
run_entry="$2"
linux="$3"
fixture_maker="$linux/tools/arduino_fixture/make-arduino-fixture"
. "$(dirname "$0")/wine_server.sh"
wine_script_start apps_test

downloads="$WINEPREFIX/drive_c/Downloads"
root="$WINEPREFIX/drive_c/apps"
rm -rf "$root" "$downloads"
# download DIR [ARGS...]: the installer copied into a download folder,
# installing into DIR from there; its status.
download_install() {
  mkdir -p "$downloads"
  cp "$exe" "$downloads/tavrinkit-install.exe"
  local status=0
  wine 'C:\Downloads\tavrinkit-install.exe' --dir "$@" >"$work/install.log" 2>&1 || status=$?
  return "$status"
}
listed() { wine uninstaller --list 2>/dev/null | tr -d '\r' | grep -qF "$1"; }

for form in run quiet; do
  target="$root/$form/arduino-0022"
  dir="C:\\apps\\$form\\arduino-0022"
  "$fixture_maker" "$target" 0022 >/dev/null
  cp -a "$target" "$work/before-$form"
  download_install "$dir" --libraries all || fail "$form: the install failed: $(tail -3 "$work/install.log")"
  shown="$(wine "$run_entry" show "$dir" | tr -d '\r')" || fail "$form: no entry names $dir"
  [ "$shown" = "Tavrinkit 1.04 ($dir)"$'\n'"1.04" ] || fail "$form: the entry reads: $shown"
  listed "Tavrinkit 1.04 ($dir)" ||
    fail "$form: Wine's list of programs does not show the entry: $(wine uninstaller --list 2>&1 | tr -d '\r' | head -5)"
  rm -rf "$downloads"
  status=0
  wine "$run_entry" "$form" "$dir" >"$work/entry.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "$form: the entry's command ended with $status: $(tr -d '\r' <"$work/entry.log" | tail -3)"
  diff -r "$work/before-$form" "$target" >&2 || fail "$form: the tree is not the one from before"
  [ -z "$(ls -A "$target" | grep '^\.tavrinkit')" ] || fail "$form: our folder stayed: $(ls -A "$target")"
  wine "$run_entry" absent "$dir" || fail "$form: the entry stayed"
  ! listed "Tavrinkit 1.04 ($dir)" || fail "$form: Wine's list of programs still shows the entry"
done

# A failed install (a folder where its last library file goes) is rolled
# back and makes no entry.
target="$root/failed/arduino-0022"
dir='C:\apps\failed\arduino-0022'
"$fixture_maker" "$target" 0022 >/dev/null
mkdir -p "$target/libraries/Tlc5940/keywords.txt"
! download_install "$dir" --libraries all || fail "the install did not fail at the folder in its way"
wine "$run_entry" absent "$dir" || fail "the failed install made an entry"
! listed "Tavrinkit 1.04 ($dir)" || fail "Wine's list of programs shows the failed install"
rm -rf "$downloads" "$root"
echo "apps_test: the entry listed, its command and its quiet command uninstalled, a failed install made none"
