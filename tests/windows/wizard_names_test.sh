#!/usr/bin/env bash
# The Windows wizard for a user whose profile folder is named PROFILE (a
# prefix of its own in ROOT): with the Arduino folder in Documents, the
# folder page's first folder, then with one below each FOLDER in
# Documents. Each run is wizard_test.sh's, photographed into ROOT/shots.
#
#   wizard_names_test.sh TAVRINKIT_EXE LINUX_BUILD ROOT PROFILE [FOLDER...]
set -euo pipefail
here="$(dirname "$0")"
exe="$1"
linux="$2"
root="$3"
profile="$4"
shift 4
# Wine names the user (and so the profile folder) after USER, in every
# process it starts.
export WINEPREFIX="$root/prefix" HOME="$root/home" USER="$profile"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local"
bash "$here/make_prefix.sh" "$root"
[ -d "$WINEPREFIX/drive_c/users/$profile/Documents" ] ||
  { echo "wizard_names_test: Wine made no profile folder \"$profile\"" >&2; exit 1; }
bash "$here/wizard_test.sh" "$exe" "$linux" "$root/shots"
for folder in "$@"; do
  bash "$here/wizard_test.sh" "$exe" "$linux" "$root/shots" "$folder"
done
# Every run passed: the prefix goes, the pictures stay. A failed run
# ended the script above and kept it for inspection.
. "$here/wine_server.sh"
remove_on_pass 0 "$root/prefix" "$root/home" "$root/running"
