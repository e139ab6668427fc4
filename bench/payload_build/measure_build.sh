#!/usr/bin/env bash
# Build time of the full-size payload table (773 entries, about 5.9 MB, laid
# out by bench/full_payload at configure time): the generator, assembling
# the .incbin blob, compiling the name/size table and linking a program
# that uses it. Each run starts from an empty output folder; prints every
# run and the median.
#
#   bench/payload_build/measure_build.sh BUILD_DIR [RUNS]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
runs=${2:-5}
gen="$build/tools/payloadgen"
dir="$build/bench/full_payload/full_payload/payload"
list="$build/bench/full_payload/full_payload/full_payload.list"
cxx=${CXX:-c++}
flags="-O2 -g -std=c++17 -Wall -Wextra"
for f in "$gen" "$list"; do
  [ -e "$f" ] || { echo "missing $f: configure with -DTAVRINKIT_BENCH=ON and build payloadgen" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/main.cpp" <<'CPP'
#include "payload/payload.h"
int main() { return (int)(payload_sizes[PAYLOAD_COUNT - 1] & 1); }
CPP
$cxx $flags -I"$src/src" -c "$work/main.cpp" -o "$work/main.o"

t() { date +%s.%N; }
results=()
for r in $(seq "$runs"); do
  out="$work/run$r"
  mkdir -p "$out"
  t0=$(t)
  "$gen" "$dir" "$list" "$out"
  t1=$(t)
  $cxx -c "$out/payload_table.S" -o "$out/blob.o"
  t2=$(t)
  $cxx $flags -I"$src/src" -c "$out/payload_table.cpp" -o "$out/table.o"
  t3=$(t)
  $cxx "$work/main.o" "$out/blob.o" "$out/table.o" -o "$out/prog"
  t4=$(t)
  "$out/prog" || true
  line=$(awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v e="$t4" 'BEGIN {
    printf "%.3f %.3f %.3f %.3f %.3f", b - a, c - b, d - c, e - d, e - a }')
  results+=("$line")
  read -r g s c l total <<<"$line"
  echo "run $r: generator ${g}s, assemble ${s}s, compile table ${c}s, link ${l}s, total ${total}s"
done
printf '%s\n' "${results[@]}" | sort -n -k5 | awk -v n="$runs" '
  { row[NR] = $0 }
  END {
    split(row[int((n + 1) / 2)], m, " ")
    printf "median of %d runs (by total): generator %ss, assemble %ss, compile table %ss, link %ss, total %ss\n",
           n, m[1], m[2], m[3], m[4], m[5]
  }'
echo "payload: $(grep -vc "^#" "$list") entries, $(find "$dir" -type f -printf "%s\n" | awk "{ s += \$1 } END { print s }") bytes"
