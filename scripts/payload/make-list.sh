#!/usr/bin/env bash
# Writes payload/payload.list, the table order of the embedded files, from the
# files present in payload/. The groups come in the order the installer relies
# on: the six helper programs, the INF files, the editor sources and keyword
# lists of each version, each version's WINDOWS tree ending with its recognition
# rules and location keys, the version libraries and examples, the shared
# examples, the cores, the optional libraries (alphabetical without regard to
# case, each library's picture and description after its files), the four page
# pictures, and last the versions' boards.txt. Inside a group names are sorted
# bytewise, so the list is the same on every machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root/payload"
versions=(0022 0023 1.0-rc2)

files() { # files below $1, sorted bytewise; nothing when $1 is absent
  [ -d "$1" ] || return 0
  find "$1" -type f | LC_ALL=C sort
}

{
  for t in tavrin.exe tavrin_post_compile.exe tavrin_reboot.exe tavrin_restart.exe \
    tavrin_gateway.exe mkdiskimg.exe; do
    echo "$t"
  done
  find . -maxdepth 1 -type f -name '*.inf' | sed 's|^\./||' | LC_ALL=C sort
  for v in "${versions[@]}"; do
    find "$v" -path "$v/WINDOWS" -prune -o -type f -name '*.java' -print | LC_ALL=C sort
  done
  for v in "${versions[@]}"; do echo "$v/keywords.txt"; done
  for v in "${versions[@]}"; do
    files "$v/WINDOWS" | grep -v -x -e "$v/WINDOWS/directory_criteria.txt" \
      -e "$v/WINDOWS/locations.txt"
    echo "$v/WINDOWS/directory_criteria.txt"
    echo "$v/WINDOWS/locations.txt"
  done
  for v in "${versions[@]}"; do files "$v/libraries"; done
  for v in "${versions[@]}"; do files "$v/examples"; done
  files examples/Tavrin
  files cores
  find libraries -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | LC_ALL=C sort -f |
    while read -r lib; do
      files "libraries/$lib"
      for extra in "libraries/$lib.png" "libraries/$lib.txt"; do
        [ -f "$extra" ] && echo "$extra"
      done
    done
  for p in screenshot.png tavrin_main.png tavrin_icon.png final.png; do echo "$p"; done
  for v in "${versions[@]}"; do echo "$v/boards.txt"; done
} > payload.list

echo "payload.list: $(wc -l < payload.list) entries"
