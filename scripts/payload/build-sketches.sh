#!/usr/bin/env bash
# Builds the payload's cores, libraries and example sketches with avr-gcc, as
# the editor would for a Tavrin board, to show that the sample sources are
# real code: every core is compiled for its chip, and every sketch is linked
# with its core and the libraries it includes. Needs gcc-avr and avr-libc
# (not needed by the build or the tests). Work files go to a temporary folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
p="$root/payload"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
flags=(-Os -Wall -Wextra -ffunction-sections -fdata-sections -DF_CPU=16000000L)
failures=0

# core folder, chip, the version folders whose sketches it builds
build_core() {
  local core="$1" mcu="$2"
  local out="$tmp/$core"
  mkdir -p "$out"
  for src in "$p/cores/$core"/*.c "$p/cores/$core"/*.cpp; do
    local cc=avr-gcc
    [[ "$src" == *.cpp ]] && cc=avr-g++
    $cc -mmcu="$mcu" "${flags[@]}" -I"$p/cores/$core" -c "$src" -o "$out/$(basename "$src").o"
  done
  avr-ar rcs "$out/core.a" "$out"/*.o
}

# sketch file, core, chip, library folders to search
build_sketch() {
  local sketch="$1" core="$2" mcu="$3"
  shift 3
  local out="$tmp/sketch-$(basename "$sketch").$core"
  mkdir -p "$out"
  { echo '#include "WProgram.h"'; cat "$sketch"; } > "$out/sketch.cpp"
  local incs=(-I"$p/cores/$core") objs=()
  for libroot in "$@"; do
    for lib in "$libroot"/*/; do
      lib="${lib%/}"
      grep -q "#include <$(basename "$lib").h>" "$sketch" || continue
      incs+=(-I"$lib")
      for src in "$lib"/*.cpp; do
        avr-g++ -mmcu="$mcu" "${flags[@]}" -I"$p/cores/$core" -I"$lib" -c "$src" \
          -o "$out/$(basename "$src").o"
        objs+=("$out/$(basename "$src").o")
      done
    done
  done
  if avr-g++ -mmcu="$mcu" "${flags[@]}" "${incs[@]}" -Wl,--gc-sections "$out/sketch.cpp" \
    "${objs[@]}" "$tmp/$core/core.a" -o "$out/sketch.elf"; then
    echo "ok   ${sketch#$p/} ($core, $(avr-size -A "$out/sketch.elf" | awk '/^.text/ {print $2}') bytes of code)"
  else
    echo "FAIL ${sketch#$p/} ($core)"
    failures=$((failures + 1))
  fi
}

build_core tavrin at90usb1286
build_core tavrin_usb atmega32u4
build_core tavrin_mini atmega16u2

while IFS= read -r s; do
  build_sketch "$s" tavrin at90usb1286 "$p/libraries"
done < <(find "$p/examples" "$p/libraries" -name '*.pde' | LC_ALL=C sort)
for v in 0022 0023 1.0-rc2; do
  while IFS= read -r s; do
    build_sketch "$s" tavrin_usb atmega32u4 "$p/$v/libraries"
  done < <(find "$p/$v/examples" "$p/$v/libraries" -name '*.pde' -o -name '*.ino' | LC_ALL=C sort)
done
build_sketch "$p/examples/Tavrin/Tutorial1/Blink/Blink.pde" tavrin_mini atmega16u2

[ "$failures" -eq 0 ] || { echo "$failures sketch(es) failed"; exit 1; }
