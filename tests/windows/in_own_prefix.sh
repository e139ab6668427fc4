#!/usr/bin/env bash
# Runs one test in a fresh Wine prefix of its own (make_prefix.sh) of the
# given bitness, ROOT/prefix with ROOT/home as the user's home. The prefix
# is removed when the test passes and kept for inspection when it fails.
#
#   in_own_prefix.sh ROOT win32|win64 COMMAND [ARG...]
set -euo pipefail
root="$1"
export WINEARCH="$2"
shift 2
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/make_prefix.sh" "$root"
export WINEPREFIX="$root/prefix" HOME="$root/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local"
. "$here/wine_server.sh"
status=0
"$@" || status=$?
remove_on_pass "$status" "$root"
exit "$status"
