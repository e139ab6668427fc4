#!/usr/bin/env bash
# The Windows command-line installer under Wine on long paths:
# - folder paths of 252 and 288 UTF-8 bytes of CJK letters (more than 260
#   bytes once a file's name is added, far fewer UTF-16 units): the install
#   gives the Linux installer's tree, nothing is written beside the folder,
#   --verify finds every file and --uninstall gives back the folder exactly;
# - a folder one UTF-16 unit too deep for the longest target: the dry run
#   and the install refuse it in one message before anything is written;
# - the editor's archive held open by another program that shares nothing
#   (file_state plays it): recognition says it is in use and what to do,
#   not that it is missing, and nothing of ours is left in the folder.
#
#   cli_paths_test.sh TAVRINKIT_INSTALL_EXE FILE_STATE_EXE LINUX_BUILD
set -euo pipefail
exe="$1"
file_state="$2"
linux="$3"
fixture_maker="$linux/tools/arduino_fixture/make-arduino-fixture"
here="$(dirname "$0")"
. "$here/wine_server.sh"
wine_script_start cli_paths_test
drive="$WINEPREFIX/drive_c"
# A Windows path below C:/ as the Linux side sees it.
unix_path() { echo "$drive/${1#C:/}"; }
# Runs the Windows installer; its output in $work/out, its status in $status.
run() {
  status=0
  wine "$exe" "$@" >"$work/out" 2>&1 || status=$?
  tr -d '\r' <"$work/out" >"$work/said"
}
said() { head -c 600 "$work/said"; }

# C:/p/ + names of CJK letters (three bytes, one UTF-16 unit each; no name
# over 60 letters) + /arduino-0022, BYTES long in UTF-8.
cjk_folder() {
  python3 - "$1" <<'EOF'
import sys
total = int(sys.argv[1])
head, tail = "C:/p/", "/arduino-0022"
left = total - len(head) - len(tail)
names = []
while left > 0:
    size = min(left, 181)
    size -= 1 if left > size else 0  # a "/" after it
    names.append("\u65e5" * (size // 3) + "a" * (size % 3))
    left -= size + (1 if left > size else 0)
path = head + "/".join(names) + tail
assert len(path.encode()) == total, path
print(path)
EOF
}

"$fixture_maker" "$work/pristine" 0022 >/dev/null
cp -a "$work/pristine" "$work/linux"
"$linux/src/cli/tavrinkit-install" --dir "$work/linux" --libraries all >"$work/linux.log" 2>&1 ||
  fail "the Linux installer failed: $(tail -3 "$work/linux.log")"

# ---- long folder paths ----
rm -rf "$drive/p"
for bytes in 252 288; do
  dir="$(cjk_folder "$bytes")"
  target="$(unix_path "$dir")"
  "$fixture_maker" "$target" 0022 >/dev/null
  beside="$(ls -A "$(dirname "$target")")"
  run --dir "$dir" --libraries all
  [ "$status" -eq 0 ] || fail "$bytes bytes: the install failed ($status): $(said)"
  bash "$here/compare_trees.sh" "$work/linux" "$target" ||
    fail "$bytes bytes: the installed tree differs from the Linux install"
  [ "$(ls -A "$(dirname "$target")")" = "$beside" ] ||
    fail "$bytes bytes: something was written beside the folder: $(ls -A "$(dirname "$target")")"
  run --dir "$dir" --verify
  [ "$status" -eq 0 ] && grep -qF "Verified: every installed file is as this installer installs it." "$work/said" ||
    fail "$bytes bytes: --verify said ($status): $(said)"
  run --dir "$dir" --uninstall
  [ "$status" -eq 0 ] && grep -qF "Uninstalled: the folder is as it was before the first installation." "$work/said" ||
    fail "$bytes bytes: --uninstall said ($status): $(said)"
  bash "$here/compare_trees.sh" "$work/pristine" "$target" ||
    fail "$bytes bytes: --uninstall did not give back the folder as it was"
done
rm -rf "$drive/p"
echo "cli_paths_test: folders of 252 and 288 bytes installed, verified and uninstalled"

# ---- a folder too deep, counted in UTF-16 units ----
# The longest target of the Linux dry run; a folder of CJK letters one unit
# too deep for it is refused by the dry run and the install before either
# writes anything, though its path has far more bytes than units.
longest="$("$linux/src/cli/tavrinkit-install" --dir "$work/pristine" --dry-run --libraries all |
  sed -n 's/^[^:]*: \(write\|merge\|patch\|delete\) \([^ ]*\).*/\2/p' | awk '{ print length($0) }' |
  sort -n | tail -1)"
# The folder's own units, without its closing "/": with it and the longest
# target, 260.
units=$((259 - longest))
dir="$(python3 - "$units" <<'EOF'
import sys
left = int(sys.argv[1]) - len("C:/p/") - len("/arduino-0022")
names = []
while left > 0:
    size = min(left, 61)
    size -= 1 if left > size else 0  # a "/" after it
    names.append("\u65e5" * size)
    left -= size + (1 if left > size else 0)
print("C:/p/" + "/".join(names) + "/arduino-0022")
EOF
)"
[ "$(python3 -c "import sys; print(len(sys.argv[1]))" "$dir")" -eq "$units" ] || fail "bad deep folder: $dir"
target="$(unix_path "$dir")"
"$fixture_maker" "$target" 0022 >/dev/null
for mode in --dry-run --libraries=all; do
  run --dir "$dir" --libraries all $mode
  [ "$status" -eq 1 ] && grep -qF "The Arduino folder is too deep by 1 character:" "$work/said" ||
    fail "a folder one unit too deep ($mode): ($status) $(said)"
  bash "$here/compare_trees.sh" "$work/pristine" "$target" || fail "the deep folder was changed ($mode)"
done
rm -rf "$drive/p"
echo "cli_paths_test: a folder one UTF-16 unit too deep refused before anything was written"

# ---- the archive held open by another program ----
dir="C:/busy/arduino-0022"
target="$(unix_path "$dir")"
rm -rf "$drive/busy"
"$fixture_maker" "$target" 0022 >/dev/null
rm -f "$drive/busy/ready" "$drive/busy/release"
wine "$file_state" hold none "$dir/lib/pde.jar" "C:/busy/ready" "C:/busy/release" &
holder=$!
release() { touch "$drive/busy/release"; wait "$holder" || true; }
for _ in $(seq 1 "$(( ${TK_WINE_WAIT:-180} * 10 ))"); do
  [ -e "$drive/busy/ready" ] && break
  sleep 0.1
done
[ -e "$drive/busy/ready" ] || { release; fail "the holder did not open the archive"; }
run --dir "$dir" --libraries all
release
[ "$status" -eq 2 ] && grep -qF 'lib\pde.jar: it is in use by another program: close that program' "$work/said" ||
  fail "the archive in use: ($status) $(said)"
! grep -qF "missing" "$work/said" || fail "the archive in use was called missing: $(said)"
bash "$here/compare_trees.sh" "$work/pristine" "$target" || fail "the folder with the held archive was changed"
rm -rf "$drive/busy"
echo "cli_paths_test: an archive held open by another program said to be in use"
