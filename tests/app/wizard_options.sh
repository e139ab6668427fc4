#!/bin/sh
# The wizard's own options are answered without a window: with no display
# at all, --help and --version print and end with 0 (opening a window would
# fail with "Can't open display"), and an unknown option is refused with 2.
#
# Usage: wizard_options.sh WIZARD
set -u
wizard=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY

out=$("$wizard" --version) || fail "--version ended with $?"
[ "$out" = "tavrinkit 1.04" ] || fail "--version printed \"$out\""

out=$("$wizard" --help) || fail "--help ended with $?"
printf '%s\n' "$out" | head -1 | grep -qx 'Usage: tavrinkit \[TOOLKIT OPTIONS\]' ||
  fail "--help begins \"$(printf '%s\n' "$out" | head -1)\""
printf '%s\n' "$out" | grep -q -- '-g\[eometry\] WxH+X+Y' || fail "--help lacks the toolkit's options"

err=$("$wizard" --bogus 2>&1 >/dev/null)
status=$?
[ "$status" -eq 2 ] || fail "--bogus ended with $status"
printf '%s\n' "$err" | head -1 | grep -qx 'tavrinkit: unknown option "--bogus"' ||
  fail "--bogus said \"$err\""
echo "ok"
