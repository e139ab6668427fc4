#!/bin/sh
# Installs the build into a throwaway DESTDIR and checks that both programs,
# the desktop entry and the icons land in the usual places below the prefix,
# that the entry points at what was installed, and that the installed
# command-line installer runs.
#
# Usage: install_rules.sh BUILD_DIR
set -eu

build=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
dest=$(mktemp -d "${TMPDIR:-/tmp}/install-rules.XXXXXX")
drawn=$(mktemp -d "${TMPDIR:-/tmp}/install-rules-icons.XXXXXX")
trap 'rm -rf "$dest" "$drawn"' EXIT INT TERM
prefix=/usr/local
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$dest/install.log" 2>&1 ||
  { cat "$dest/install.log" >&2; fail "cmake --install failed"; }
root=$dest$prefix

for f in bin/tavrinkit bin/tavrinkit-install; do
  [ -f "$root/$f" ] && [ -x "$root/$f" ] || fail "$f is not an installed program"
done
entry=$root/share/applications/tavrinkit.desktop
[ -f "$entry" ] || fail "no desktop entry in share/applications"

# An icon at each usual hicolor size, a PNG of the size its folder names,
# and the one data/make_icon.py draws now from the window header's mark
# (so the kept PNGs cannot fall behind the drawing).
python3 "$source/data/make_icon.py" "$drawn" >/dev/null || fail "data/make_icon.py failed"
for n in 16 24 32 48 64 128 256; do
  icon=$root/share/icons/hicolor/${n}x$n/apps/tavrinkit.png
  [ -f "$icon" ] || fail "no icon in share/icons/hicolor/${n}x$n/apps"
  python3 - "$icon" "$n" <<'PY' || fail "the ${n}x$n icon is not a $n by $n PNG"
import struct, sys
data = open(sys.argv[1], "rb").read(26)
n = int(sys.argv[2])
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
assert struct.unpack(">II", data[16:24]) == (n, n)
assert data[25] == 6  # RGBA: the mark stands on transparency
PY
  cmp -s "$icon" "$drawn/tavrinkit-$n.png" ||
    fail "the ${n}x$n icon is not what data/make_icon.py draws (run it again)"
done
n_icons=$(cd "$root/share/icons" && find . -type f | wc -l)
[ "$n_icons" -eq 7 ] || fail "$n_icons icons installed, not 7"

# The entry is an application entry whose program and icon were installed.
head -1 "$entry" | grep -qx '\[Desktop Entry\]' || fail "entry lacks its group header"
grep -qx 'Type=Application' "$entry" || fail "entry is not an application"
grep -q '^Name=.' "$entry" || fail "entry has no name"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$root/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ "$icon_name.png" = "$(basename "$icon")" ] || fail "Icon=$icon_name names no installed icon"
case $icon_name in */*) fail "Icon=$icon_name is a path, not a theme name" ;; esac
# The window says class "Tavrinkit" (the wizard's keyboard test reads it).
grep -qx 'StartupWMClass=Tavrinkit' "$entry" || fail "entry does not name the window class"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
fi

# Nothing is installed outside the prefix.
outside=$(cd "$dest" && find . -mindepth 1 -maxdepth 1 ! -name usr ! -name install.log)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"

version=$("$root/bin/tavrinkit-install" --version)
[ "$version" = "tavrinkit-install 1.04" ] || fail "installed program says \"$version\""
echo "installed below $prefix: $(cd "$root" && find . -type f | sort | tr '\n' ' ')"
