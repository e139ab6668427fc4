#!/bin/sh
# Installs the build into a throwaway DESTDIR and checks that both programs,
# the desktop entry and the icon land in the usual places below the prefix,
# that the entry points at what was installed, and that the installed
# command-line installer runs.
#
# Usage: install_rules.sh BUILD_DIR
set -eu

build=$1
dest=$(mktemp -d "${TMPDIR:-/tmp}/install-rules.XXXXXX")
trap 'rm -rf "$dest"' EXIT INT TERM
prefix=/usr/local
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$dest/install.log" 2>&1 ||
  { cat "$dest/install.log" >&2; fail "cmake --install failed"; }
root=$dest$prefix

for f in bin/tavrinkit bin/tavrinkit-install; do
  [ -f "$root/$f" ] && [ -x "$root/$f" ] || fail "$f is not an installed program"
done
entry=$root/share/applications/tavrinkit.desktop
icon=$root/share/icons/hicolor/64x64/apps/tavrinkit.png
[ -f "$entry" ] || fail "no desktop entry in share/applications"
[ -f "$icon" ] || fail "no icon in share/icons/hicolor/64x64/apps"

# The icon is a PNG of the size its folder names.
python3 - "$icon" <<'PY' || fail "the icon is not a 64 by 64 PNG"
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
assert struct.unpack(">II", data[16:24]) == (64, 64)
PY

# The entry is an application entry whose program and icon were installed.
head -1 "$entry" | grep -qx '\[Desktop Entry\]' || fail "entry lacks its group header"
grep -qx 'Type=Application' "$entry" || fail "entry is not an application"
grep -q '^Name=.' "$entry" || fail "entry has no name"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$root/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ "$icon_name.png" = "$(basename "$icon")" ] || fail "Icon=$icon_name names no installed icon"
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
