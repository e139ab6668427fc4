#!/usr/bin/env bash
# Runs the folder-tree test under Wine with links made from the Linux side:
# Wine makes no junction, but shows a Unix symbolic link to a folder as a
# reparse point. In a new folder of the prefix's drive C:
#   root/inside/f, root/dirlink -> inside, root/outlink -> ../outside,
#   root/filelink -> inside/f, rootlink -> root, outside/secret
# and the test finds the folder in TK_TREE_LINKS.
#
#   folder_tree_test.sh WINE TEST.exe [ARG...]
set -euo pipefail
wine="$1"
shift
links="$(mktemp -d "$WINEPREFIX/drive_c/tree-links.XXXXXX")"
trap 'rm -rf "$links"' EXIT
mkdir -p "$links/root/inside" "$links/outside"
printf inside >"$links/root/inside/f"
printf secret >"$links/outside/secret"
ln -s inside "$links/root/dirlink"
ln -s ../outside "$links/root/outlink"
ln -s inside/f "$links/root/filelink"
ln -s root "$links/rootlink"
export TK_TREE_LINKS="C:/$(basename "$links")/"
"$wine" "$@"
