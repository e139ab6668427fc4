#!/usr/bin/env bash
# Writes payload/<version>/WINDOWS/directory_criteria.txt for each version: the
# thirteen existence rules, then one "zipcksum:" line each for Base.class and
# Editor.class in lib/pde.jar. State A is the class of the Arduino release
# (fixed figures below); state B is this payload's own class, measured here
# with coreutils cksum, so a folder that already holds our patch is still
# recognised. LF line ends; 0022 and 0023 end with one empty line, 1.0-rc2
# with two.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

# version  Base.class A (cksum size)  Editor.class A (cksum size)  trailing empty lines
release_table="
0022     2140901068 37991  128901874 38274  1
0023     4051706699 37991  128901874 38274  1
1.0-rc2  2663511420 38314  1658854732 38988  2
"

# cksum's "CRC SIZE" of a payload file.
measure() {
  local sum size
  read -r sum size _ < <(cksum < "$1")
  printf '%s %s' "$sum" "$size"
}

while read -r v base_sum base_size editor_sum editor_size empties; do
  [ -n "$v" ] || continue
  win="$root/payload/$v/WINDOWS"
  base_b="$(measure "$win/processing/app/Base.class")"
  editor_b="$(measure "$win/processing/app/Editor.class")"
  {
    printf '%s\n' \
      "file:arduino.exe" \
      "file:rxtxSerial.dll" \
      "file:cygwin1.dll" \
      "file:lib/core.jar" \
      "file:lib/RXTXcomm.jar" \
      "file:lib/core.jar" \
      "file:lib/keywords.txt" \
      "file:hardware/arduino/boards.txt" \
      "dir:hardware/arduino/cores" \
      "dir:libraries" \
      "dir:hardware/tools/avr/bin" \
      "dir:reference" \
      "dir:examples"
    printf 'zipcksum:lib/pde.jar %s %s %s processing/app/Base.class\n' \
      "$base_sum" "$base_size" "$base_b"
    printf 'zipcksum:lib/pde.jar %s %s %s processing/app/Editor.class\n' \
      "$editor_sum" "$editor_size" "$editor_b"
    for ((i = 0; i < empties; i++)); do printf '\n'; done
  } > "$win/directory_criteria.txt"
  echo "wrote $v/WINDOWS/directory_criteria.txt"
done <<< "$release_table"
