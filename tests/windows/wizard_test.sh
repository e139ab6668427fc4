#!/usr/bin/env bash
# The Windows wizard under Wine, in a private Xvfb, driven with xdotool over
# a stand-in Arduino 0022 folder in the user's Documents folder, or in
# FOLDER below it: welcome, driver page (as Wine answers), folder page
# (Documents is where it starts; a double click enters FOLDER, a single
# click on the Arduino folder activates Next), library page ("All"),
# Install, finished page. Each page is photographed into OUT, and the
# installed tree must equal the one the Linux command-line installer leaves
# in an identical folder. Then the entry the install wrote in the list of
# programs: its quiet command gives the folder back as it was.
#
#   wizard_test.sh TAVRINKIT_EXE LINUX_BUILD OUT [FOLDER]
#
# Runs in the Wine prefix of WINEPREFIX and HOME (from ctest), as its one
# user, whatever the profile folder is named. Documents must hold nothing
# but what the test puts there. Waits on evidence (the window, a changed
# and then steady part of it), never on fixed sleeps alone.
set -euo pipefail
exe="$1"
linux="$2"
out="$3"
folder="${4:-}"
fixture_maker="$linux/tools/arduino_fixture/make-arduino-fixture"
linux_cli="$linux/src/cli/tavrinkit-install"
. "$(dirname "$0")/x_session.sh"

fail() {
  echo "wizard_test: $*" >&2
  [ -n "${wid:-}" ] && import -window "$wid" "$out/failure.png" 2>/dev/null || true
  exit 1
}

mkdir -p "$out"
rm -f "$out"/*.png
work="$(mktemp -d)"
cleanup() {
  end_x_session
  rm -rf "$work"
}
trap cleanup EXIT

# ---- the Arduino folder, and the tree the Linux build installs ----
profiles=()
for p in "$WINEPREFIX"/drive_c/users/*/; do
  p="$(basename "$p")"
  [ "$p" = Public ] || profiles+=("$p")
done
[ "${#profiles[@]}" -eq 1 ] || fail "not one user profile in the prefix: ${profiles[*]}"
profile="${profiles[0]}"
documents="$WINEPREFIX/drive_c/users/$profile/Documents"
[ -d "$documents" ] || fail "no Documents folder in the prefix"
rm -rf "$documents/arduino-0022"
[ -z "$folder" ] || rm -rf "${documents:?}/$folder"
target="$documents${folder:+/$folder}/arduino-0022"
"$fixture_maker" "$target" 0022 >/dev/null
# The folder as it was, byte for byte: a copy, since a second fixture's
# archive holds the time it was made, in steps of two seconds.
cp -a "$target" "$work/pristine"
# A driver that an earlier run in this prefix installed is taken away, so
# that every run sees the page offer the installation.
rm -f "$WINEPREFIX/drive_c/windows/inf/cdc_acm_class.inf"
"$fixture_maker" "$work/linux/arduino-0022" 0022 >/dev/null
"$linux_cli" --dir "$work/linux/arduino-0022" --libraries all >"$work/linux.log" 2>&1 ||
  fail "the Linux installer failed: $(tail -3 "$work/linux.log")"

# ---- a private X server, and the wizard in it ----
start_xvfb
keep_wineserver
run_log="$target/.tavrinkit/last-run.log"
start_wizard "$exe" "$work/wine.log" || fail "the wizard ended: $(tail -3 "$work/wine.log")"

shot() { import -window "$wid" "$out/$1.png"; }
header='0 0 400 60'
next_button='260 323 90 26'

# 1. welcome
wait_change "" 0 0 500 360 "the welcome page"
shot page1-welcome
# 2. driver page: Next starts the check; Wine lists no installed INF, so
#    the page offers to install (the user is always an administrator).
before="$(region $header)"
click 305 336
wait_change "$before" $header "the driver page"
# The check ends with "Skip Driver Install" (needs install) or "Update
# Driver" (installed) on the page; which one is Wine's answer.
driver_state=""
wait_begin
while in_time; do
  if drawn 320 260 150 26; then
    driver_state="needs install"
    break
  fi
  if drawn 30 260 120 26; then
    driver_state="installed"
    break
  fi
  check_wizard "the driver check"
  sleep 0.1
done
[ -n "$driver_state" ] || fail "the driver check did not finish"
shot page2-driver
# Next leads on: to the folder page when installed, and through the
# driver installation (which Wine reports as done) otherwise.
before="$(region $header)"
click 305 336
wait_change "$before" $header "the folder page"
# 3. folder page: Documents lists "../" and "arduino-0022/" (or FOLDER,
#    which a double click enters, to list "../" and "arduino-0022/"); a
#    single click on the Arduino folder selects it and recognition
#    activates Next.
list='32 112 436 186'
if [ -n "$folder" ]; then
  before="$(region $list)"
  xdotool mousemove --window "$wid" 120 142 click --repeat 2 --delay 60 1
  wait_change "$before" $list "the listing of \"$folder\""
fi
before="$(region $next_button)"
click 120 142
wait_change "$before" $next_button "Next to become active"
shot page3-folder
# 4. library page, all libraries
before="$(region $header)"
click 305 336
wait_change "$before" $header "the library page"
before="$(region 16 70 200 24)"
click 44 82
wait_change "$before" 16 70 200 24 "the All button"
shot page4-libraries
# 5. copy page, Install
before="$(region $header)"
click 305 336
wait_change "$before" $header "the copy page"
shot page5-copy
before="$(region $header)"
click 305 336
# 6. finished page (the run routes one entry per timer tick)
wait_change "$before" $header "the finished page"
shot page6-finished

# The installed tree against the Linux installer's: every file's checksum,
# and for the editor's archive (whose member times are those of each run)
# every member's name, size and CRC, after unzip has tested it.
bash "$(dirname "$0")/compare_trees.sh" "$work/linux/arduino-0022" "$target" ||
  fail "the installed trees differ"
# Wine lists no system INF files, so with the INF staged the page must
# offer to install; "installed" here means that staging failed.
staged="$WINEPREFIX/drive_c/users/$profile/Temp/cdc_acm_class.inf"
[ -f "$staged" ] || fail "the INF was not staged into the temporary folder ($staged)"
[ "$driver_state" = "needs install" ] || fail "the driver page says \"$driver_state\""
# Next installed it: the INF is in the system's store (Wine keeps the
# file's own name where Windows names it oemN.inf).
copied=""
for f in "$WINEPREFIX"/drive_c/windows/inf/cdc_acm_class.inf "$WINEPREFIX"/drive_c/windows/inf/oem*.inf; do
  [ -f "$f" ] && cmp -s "$staged" "$f" && copied="$(basename "$f")"
done
[ -n "$copied" ] || fail "the driver installation put no copy of the INF into C:/windows/inf"
# The entry in the list of programs: it names the folder as Windows
# writes it, and its quiet command, started as the list starts it
# (run_entry.exe), runs the wizard's copy kept in the folder, which gives
# the folder back as it was and takes the entry out.
run_entry="$(dirname "$exe")/tests/windows/run_entry.exe"
windows_dir="C:${target#"$WINEPREFIX/drive_c"}"
windows_dir="${windows_dir//\//\\}"
shown="$(wine "$run_entry" show "$windows_dir" | tr -d '\r')" || fail "no entry names $windows_dir"
[ "$shown" = "Tavrinkit 1.04 ($windows_dir)"$'\n'"1.04" ] || fail "the entry reads: $shown"
# Wine's own list shows it (its text of letters outside ASCII may not
# survive the pipe: the profile's entries are counted).
listed() { wine uninstaller --list 2>/dev/null | tr -d '\r' | grep -cF '|||Tavrinkit 1.04 (C:\users\' || true; }
entries="$(listed)"
[ "$entries" -ge 1 ] || fail "Wine's list of programs shows no entry of the install"
wine "$run_entry" quiet "$windows_dir" >"$work/entry.log" 2>&1 ||
  fail "the entry's quiet command failed: $(tr -d '\r' <"$work/entry.log" | tail -3)"
diff -r "$work/pristine" "$target" >&2 || fail "the entry's quiet command left another tree"
wine "$run_entry" absent "$windows_dir" || fail "the entry stayed"
[ "$(listed)" -eq $((entries - 1)) ] || fail "Wine's list of programs still shows the entry"
echo "wizard_test: profile \"$profile\", folder \"Documents${folder:+/$folder}\": driver page: $driver_state, installed as $copied; 6 pages;" \
  "$(find "$target" -type f | wc -l) files equal to the Linux install"
