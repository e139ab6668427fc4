# shellcheck shell=bash
# Sourced by the tests under Wine that start programs one after another in
# one prefix. A wineserver ends by itself a few seconds after its last
# program; when that falls on the moment the next program connects, the
# program dies with "wine client error:0: recvmsg: Connection reset by
# peer". So these tests keep one server up from their start to their end
# (every test in a prefix runs alone, or the prefix is its own).
#
#   keep_wineserver     a server for WINEPREFIX that stays until end_wineserver
#   end_wineserver      it, and every program of the prefix, ended
#   lost_wineserver LOG whether the run that LOG holds lost its server
#   wine_script_start NAME  at a script's start: a scratch folder in $work
#                       and a kept server, both gone at its exit, and
#                       fail MESSAGE, which says it as NAME's and exits 1
keep_wineserver() {
  end_wineserver
  wineserver -p </dev/null >/dev/null 2>&1 || true
}
end_wineserver() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
}
lost_wineserver() { grep -q 'wine client error' "$1" 2>/dev/null; }

# remove_on_pass STATUS PATH...: at the end of a test with a prefix of its
# own, its server ended and, when the test passed (STATUS 0), PATH removed;
# a failed test's prefix is kept for inspection.
remove_on_pass() {
  local status="$1"
  shift
  end_wineserver
  [ "$status" -ne 0 ] || rm -rf "$@"
}

wine_script_start() {
  wine_script_name="$1"
  work="$(mktemp -d)"
  keep_wineserver
  trap 'end_wineserver; rm -rf "$work"' EXIT
  # Defined here, so that the scripts that source this file for its
  # server alone keep a fail of their own.
  fail() {
    echo "$wine_script_name: $*" >&2
    exit 1
  }
}
