#!/usr/bin/env bash
# The wizard's --help, --version and a refused option, printed to the
# console it was started from. A command prompt starts a window program
# without standard handles unless its output is redirected; without_std_
# handles does the same from a console of its own, which script(1) records
# (a terminal is what makes Wine give that program a console). The text
# must reach that console, through its wide output (a name in accents
# comes out whole), and the program must call itself by its own name
# (tavrinkit64 for the 64-bit one). Redirected output (cmd /c with a pipe)
# still goes where it was sent.
#
#   wizard_console_test.sh WITHOUT_STD_HANDLES_EXE TAVRINKIT_EXE...
set -euo pipefail
launcher="$1"
shift
. "$(dirname "$0")/wine_server.sh"
wine_script_start wizard_console_test

# The console's text of one run, and its exit status in $work/status.
on_console() {
  local status=0
  script -qec "$(printf '%q ' wine "$launcher" "$@")" "$work/typescript" </dev/null \
    >/dev/null 2>&1 || status=$?
  echo "$status" >"$work/status"
  # What script adds around the run, the terminal's cursor codes and CRs go.
  sed -e '1d' -e '$d' -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e 's/\r//g' "$work/typescript"
}

for exe in "$@"; do
  name="$(basename "$exe" .exe)"
  out="$(on_console "$exe" --version)"
  [ "$(cat "$work/status")" = 0 ] || fail "$name --version: exit $(cat "$work/status")"
  grep -qx "$name 1.04" <<<"$out" || fail "$name --version on the console: \"$out\""
  out="$(on_console "$exe" --help)"
  [ "$(cat "$work/status")" = 0 ] || fail "$name --help: exit $(cat "$work/status")"
  grep -qx "Usage: $name \[TOOLKIT OPTIONS\]" <<<"$out" || fail "$name --help on the console: \"$out\""
  grep -qF -- "-ti[tle] windowtitle" <<<"$out" || fail "$name --help lacks the toolkit's options"
  grep -qF "see tavrinkit-install${name#tavrinkit} --help" <<<"$(tr '\n' ' ' <<<"$out")" ||
    fail "$name --help does not name its own command-line installer: \"$out\""
  out="$(on_console "$exe" --Jürgen)"
  [ "$(cat "$work/status")" = 2 ] || fail "$name --Jürgen: exit $(cat "$work/status"), not 2"
  grep -qxF "$name: unknown option \"--Jürgen\"" <<<"$out" ||
    fail "$name: the refusal is not on the console with its letters: \"$out\""
  # Output that was redirected stays redirected.
  piped="$(wine cmd /c "$(winepath -w "$exe")" --version </dev/null 2>/dev/null | tr -d '\r')"
  [ "$piped" = "$name 1.04" ] || fail "$name --version into a pipe: \"$piped\""
  echo "wizard_console_test: $name: --help, --version and a refused option on the console"
done
