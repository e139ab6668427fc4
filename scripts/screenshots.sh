#!/usr/bin/env bash
# Takes a picture of every page of the wizard for the README.
#
#   scripts/screenshots.sh [OUT_DIR]     (default: docs/screenshots)
#
# Builds the wizard and the stand-in Arduino folder maker, starts a private
# Xvfb, and walks through the six pages with xdotool clicks on the footer
# buttons, in a throwaway home folder whose Documents folder is an Arduino
# 0022 stand-in (so the folder page accepts it and Install has a target).
# Every step waits on evidence (the window mapped, the staged INF file, the
# picture of the window changing and then holding still), never on a fixed
# delay. Writes page1-welcome.png ... page6-finished.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-docs/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)

build=${BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target tavrinkit make-arduino-fixture >/dev/null

work=$(mktemp -d)
demo_home=""
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work" "$demo_home"
}
trap cleanup EXIT

# A private server: -displayfd writes the display number it chose. Another
# server starting at the same moment can take that number first, so a
# server that stops before naming its display is started again.
start_xvfb() {
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=""
  for _ in $(seq 1500); do
    read -r -t 0.02 -u "$fd" display && return 0 || true
    kill -0 "$xvfb_pid" 2>/dev/null || return 1
  done
  return 1
}
for attempt in 1 2 3 4 5; do
  start_xvfb && break
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  if [ "$attempt" = 5 ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
done
export DISPLAY=":$display"

# The home folder's path shows on the folder page, so it is a short fixed
# one rather than a random temporary name.
demo_home=/tmp/tavrinkit-demo
rm -rf "$demo_home"
export HOME="$demo_home" TMPDIR="$work/tmp"
unset XDG_DOCUMENTS_DIR XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME" "$TMPDIR"
"$root/$build/tools/arduino_fixture/make-arduino-fixture" "$HOME/Documents" 0022 >/dev/null

"$root/$build/tavrinkit" >"$work/app.log" 2>&1 &
app_pid=$!

# wait_for SECONDS COMMAND...: polls COMMAND every 20 ms until it succeeds
# (0) or the time is up (1); stops the script if the wizard has ended.
wait_for() {
  local limit=$(($1 * 50)); shift
  for _ in $(seq "$limit"); do
    "$@" && return 0
    kill -0 "$app_pid" 2>/dev/null || { echo "the wizard ended early" >&2; cat "$work/app.log" >&2; exit 1; }
    sleep 0.02
  done
  return 1
}
# deadline SECONDS COMMAND...: the same, but the time running out is fatal.
deadline() {
  wait_for "$@" || { echo "timed out waiting for: ${*:2}" >&2; exit 1; }
}

find_window() { wid=$(xdotool search --onlyvisible --name '^Tavrinkit 1.04 Installer$' 2>/dev/null | head -1); [ -n "$wid" ]; }
deadline 10 find_window

snap() { import -window "$wid" "$work/snap.png" 2>/dev/null && md5sum <"$work/snap.png" | cut -d' ' -f1; }

# settle OLD_SUM: waits until the window's picture differs from OLD_SUM (if
# given) and then reads the same in three captures in a row.
last=""
settle() {
  local old=${1:-} same=0 prev="" sum
  for _ in $(seq 1500); do
    kill -0 "$app_pid" 2>/dev/null || { echo "the wizard ended early" >&2; exit 1; }
    sum=$(snap) || sum=""
    if [ -n "$sum" ] && [ "$sum" != "$old" ] && [ "$sum" = "$prev" ]; then
      same=$((same + 1))
      if [ "$same" -ge 2 ]; then last=$sum; return 0; fi
    else
      same=0
    fi
    prev=$sum
  done
  echo "the window did not settle" >&2
  exit 1
}

shot() { cp "$work/snap.png" "$out/$1"; echo "wrote $out/$1"; }
# click X Y: the centre of a footer or page button, in window coordinates.
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
next_x=305; button_y=336 # the middle footer slot: 260, 323, 90 x 26

settle ""
shot page1-welcome.png

click "$next_x" "$button_y"
# The driver check runs 0.02 s after the page is shown; with a fresh system
# store it finds the driver missing and shows "Skip Driver Install" (320,
# 260, 150 x 26), which is the evidence that the check is over.
skip_shown() {
  snap >/dev/null || return 1
  local colours
  colours=$(/usr/bin/convert "$work/snap.png" -crop 150x26+320+260 -format %k info:)
  [ "$colours" -gt 2 ]
}
deadline 300 skip_shown
settle "$last"
shot page2-driver.png

click 395 273 # "Skip Driver Install" goes on to the folder page
settle "$last"
shot page3-folder.png

click "$next_x" "$button_y"
settle "$last"
shot page4-libraries.png

click "$next_x" "$button_y"
settle "$last"
shot page5-copy.png

# Install runs one entry per timer tick; the board definitions are merged
# last, so a boards.txt newer than the click means the run is over.
touch "$work/before-install"
click "$next_x" "$button_y"
merged() { find "$HOME/Documents" -name boards.txt -newer "$work/before-install" | grep -q .; }
if ! wait_for 300 merged; then
  echo "warning: no boards.txt was merged; the run may have stopped with an error" >&2
fi
settle "$last"
shot page6-finished.png
