#!/usr/bin/env bash
# The Windows command-line installer under Wine on files that Windows
# would not let it replace:
# - an installed-over file made read-only (attrib +r), then every one: the
#   dry run and the install refuse them, each by name, and say to clear
#   the attribute, before anything is written; once it is cleared, the
#   install works;
# - the installed file an original goes back over made read-only:
#   --uninstall refuses it by name before it changes anything;
# - an installed file and the installer's own copy of a user's original
#   made read-only after the install: --uninstall gives back the folder
#   exactly, the original still read-only, and leaves nothing of its own,
#   so that the next install works;
# - an installed-over file held open by another program that shares only
#   reading (file_state plays it): the dry run and the install refuse it by
#   name as in use, nothing is written; once it is let go, the install
#   works.
# Wine, unlike Windows, renames over a read-only file, so an install that
# got past the refusal would pass here: the refusal is what is tested, by
# its message, its status and a folder left as it was.
#
#   cli_blocked_test.sh TAVRINKIT_INSTALL_EXE FILE_STATE_EXE LINUX_BUILD
set -euo pipefail
exe="$1"
file_state="$2"
linux="$3"
fixture_maker="$linux/tools/arduino_fixture/make-arduino-fixture"
here="$(dirname "$0")"
. "$here/wine_server.sh"
wine_script_start cli_blocked_test
drive="$WINEPREFIX/drive_c"
dir="C:/blocked/arduino-0022"
target="$drive/blocked/arduino-0022"
# Runs the Windows installer; its output in $work/said, its status in $status.
run() {
  status=0
  wine "$exe" --dir "$dir" --libraries all "$@" >"$work/out" 2>&1 || status=$?
  tr -d '\r' <"$work/out" >"$work/said"
}
said() { head -c 600 "$work/said"; }
# Wine keeps the Read-only attribute as a file without write bits.
read_only() { [ $((0$(stat -c %a "$1") & 0222)) -eq 0 ]; }
fresh_folder() {
  rm -rf "$drive/blocked"
  "$fixture_maker" "$target" 0022 >/dev/null
}
# The folder as it was, and nothing of ours in it.
untouched() {
  bash "$here/compare_trees.sh" "$work/pristine" "$target" || fail "$1: the folder was changed"
  [ ! -e "$target/.tavrinkit" ] || fail "$1: .tavrinkit/ was left: $(ls -R "$target/.tavrinkit")"
}
# refused WHAT TEXT: the dry run and the install end with status 1 and
# TEXT, before anything is written.
refused() {
  for mode in --dry-run --verbose; do
    run "$mode"
    [ "$status" -eq 1 ] && grep -qF "$2" "$work/said" || fail "$1 ($mode): ($status) $(said)"
    untouched "$1 ($mode)"
  done
}
installs() {
  run
  [ "$status" -eq 0 ] || fail "$1: the install failed ($status): $(said)"
  bash "$here/compare_trees.sh" "$work/linux" "$target" || fail "$1: the install differs from Linux's"
}

"$fixture_maker" "$work/pristine" 0022 >/dev/null
cp -a "$work/pristine" "$work/linux"
"$linux/src/cli/tavrinkit-install" --dir "$work/linux" --libraries all >"$work/linux.log" 2>&1 ||
  fail "the Linux installer failed: $(tail -3 "$work/linux.log")"

# ---- a read-only file the install would replace ----
fresh_folder
wine "$file_state" readonly on "$dir/lib/keywords.txt"
read_only "$target/lib/keywords.txt" || fail "attrib +r did not take"
refused "a read-only file" \
  '"lib\keywords.txt" is read-only, and the installation would change it: clear its Read-only attribute (attrib -r FILE'
read_only "$target/lib/keywords.txt" || fail "the attribute was cleared"
# Every file the install changes that is there: each one named.
others="lib/pde.jar examples/1.Basics/Blink/Blink.pde"
for f in $others; do wine "$file_state" readonly on "$dir/$f"; done
refused "three read-only files" "3 files that the installation would change are read-only: "
for f in lib/keywords.txt $others; do
  grep -qF "\"${f//\//\\}\"" "$work/said" || fail "$f was not named: $(said)"
done
grep -qF ": clear their Read-only attribute (attrib -r FILE" "$work/said" || fail "no advice: $(said)"
for f in lib/keywords.txt $others; do wine "$file_state" readonly off "$dir/$f"; done
installs "after attrib -r"
echo "cli_blocked_test: a read-only file refused by name before anything was written"

# ---- read-only files after the install ----
# An installed file the install made, and the kept copy of the user's
# keywords.txt (the copy's only name until the uninstall puts it back).
kept=""
for f in "$target"/.tavrinkit/originals/*; do
  cmp -s "$f" "$work/pristine/lib/keywords.txt" && kept="$f"
done
[ -n "$kept" ] || fail "no kept copy of lib/keywords.txt: $(ls "$target/.tavrinkit/originals")"
# The installed keywords.txt made read-only: putting the original back
# over it is a rename Windows would refuse, so the uninstall refuses it by
# name before anything changes.
wine "$file_state" readonly on "$dir/lib/keywords.txt"
run --uninstall
[ "$status" -eq 1 ] &&
  grep -qF '"lib\keywords.txt" is read-only, and the uninstall would change it: clear its Read-only attribute' "$work/said" ||
  fail "--uninstall over a read-only installed file: ($status) $(said)"
bash "$here/compare_trees.sh" "$work/linux" "$target" ||
  fail "--uninstall over a read-only installed file changed the folder"
wine "$file_state" readonly off "$dir/lib/keywords.txt"
wine "$file_state" readonly on "$dir/hardware/tools/avr/bin/tavrin.exe"
wine "$file_state" readonly on "$dir/.tavrinkit/originals/$(basename "$kept")"
run --uninstall
[ "$status" -eq 0 ] && grep -qF "Uninstalled: the folder is as it was before the first installation." "$work/said" ||
  fail "--uninstall with read-only files: ($status) $(said)"
untouched "--uninstall with read-only files"
read_only "$target/lib/keywords.txt" || fail "the user's original lost its Read-only attribute"
wine "$file_state" readonly off "$dir/lib/keywords.txt"
installs "after the uninstall"
echo "cli_blocked_test: read-only files of the install and of the kept copies uninstalled"

# ---- a file held open by another program that shares only reading ----
fresh_folder
rm -f "$drive/blocked/ready" "$drive/blocked/release"
wine "$file_state" hold read "$dir/lib/keywords.txt" "C:/blocked/ready" "C:/blocked/release" &
holder=$!
release() {
  touch "$drive/blocked/release"
  wait "$holder" || true
}
for _ in $(seq 1 "$((${TK_WINE_WAIT:-180} * 10))"); do
  [ -e "$drive/blocked/ready" ] && break
  sleep 0.1
done
# A failure below leaves the holder to the exit's end_wineserver.
[ -e "$drive/blocked/ready" ] || fail "the holder did not open the file"
refused "a file in use" \
  '"lib\keywords.txt" cannot be changed: it is in use by another program: close that program'
release
installs "once the file was let go"
rm -rf "$drive/blocked"
echo "cli_blocked_test: a file in use refused by name before anything was written"
