#!/bin/sh
# Times the command-line install of the full-size payload into a fresh
# stand-in Arduino folder, side by side with a lower bound made of public
# tools: `cp -r` of the same files into place plus one `zip` update of
# lib/pde.jar with all the classes. Prints both medians and their ratio,
# the bytes each hands to write calls per install, and the installer's
# peak memory. Pin it to one processor for figures that compare
# (taskset -c 3 bench_cli.sh ...); every process it starts inherits that.
#
# Usage: bench_cli.sh CLI FIXTURE_MAKER [RUNS] [VERSION] [JAR_BYTES] [MEMBER_BYTES]
#   CLI            tavrinkit-install built with the full-size payload
#   FIXTURE_MAKER  make-arduino-fixture built with the same payload
#   JAR_BYTES      filler added to lib/pde.jar (default 1500000: a release's
#                  archive is about 1.5 MB)
#   MEMBER_BYTES   size of each filler member (default 2500, as a class;
#                  1000000 gives an archive of large members)
set -eu

cli=$1
maker=$2
runs=${3:-9}
version=${4:-0022}
jar_bytes=${5:-1500000}
member_bytes=${6:-2500}
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s%N; }

"$maker" "$work/pristine" "$version" >/dev/null
# The stand-in archive holds only the members the rules check; fill it up
# with members of incompressible bytes, which every archive commit has to
# carry.
python3 - "$work/pristine/lib/pde.jar" "$jar_bytes" "$member_bytes" <<'PY'
import random, sys, zipfile
rng = random.Random(1)
total, size = int(sys.argv[2]), int(sys.argv[3])
with zipfile.ZipFile(sys.argv[1], "a", zipfile.ZIP_DEFLATED) as jar:
    for i in range((total + size - 1) // size):
        jar.writestr("processing/filler/Filler%05d.class" % i, rng.randbytes(size))
PY

# What the install does, found once from a real run: the files it writes
# (everything that differs from the fresh folder, the archive and the
# installer's own record in .tavrinkit/ aside) and the classes it puts into
# the archive, as a tree each.
cp -a "$work/pristine" "$work/reference"
"$cli" --dir "$work/reference" --libraries all >"$work/reference.out"
"$cli" --dir "$work/pristine" --libraries all --dry-run >"$work/plan.txt"
mkdir -p "$work/tree" "$work/classes"
(cd "$work/reference" && find . -type f ! -path ./lib/pde.jar ! -path './.tavrinkit/*') | while read -r f; do
  if ! cmp -s "$work/reference/$f" "$work/pristine/$f" 2>/dev/null; then
    mkdir -p "$work/tree/$(dirname "$f")"
    cp "$work/reference/$f" "$work/tree/$f"
  fi
done
sed -n 's/^.*: patch lib\/pde\.jar member //p' "$work/plan.txt" >"$work/members.txt"
(cd "$work/classes" && unzip -q "$work/reference/lib/pde.jar" $(cat "$work/members.txt"))
files=$(find "$work/tree" -type f | wc -l)
bytes=$(du -sb "$work/tree" | cut -f1)
classes=$(wc -l <"$work/members.txt")
jar=$(stat -c %s "$work/pristine/lib/pde.jar")
jar_after=$(stat -c %s "$work/reference/lib/pde.jar")
echo "payload: $(grep -c . "$work/plan.txt") plan lines; $files files ($bytes bytes) written;" \
  "$classes classes into lib/pde.jar ($jar -> $jar_after bytes)"
grep '^Done: ' "$work/reference.out"

# Bytes handed to write calls by a command and the children it waited for:
# the kernel adds a reaped child's counts to its parent's, so the shell's
# own /proc entry read after the command holds them.
written() { sh -c '"$@" >/dev/null; sed -n "s/^wchar: //p" /proc/$$/io' sh "$@"; }
fresh_run() { rm -rf "$work/run" && cp -a "$work/pristine" "$work/run" && sync; }
floor() { cp -r "$work/tree/." "$work/run/" && (cd "$work/classes" && zip -q -r "$work/run/lib/pde.jar" .); }

fresh_run
cli_written=$(written "$cli" --dir "$work/run" --libraries all)
fresh_run
low_written=$(written sh -c "cp -r '$work/tree/.' '$work/run/' && cd '$work/classes' && zip -q -r '$work/run/lib/pde.jar' .")
fresh_run
cli_peak=$(/usr/bin/time -f %M "$cli" --dir "$work/run" --libraries all 2>&1 >/dev/null | tail -1)

cli_times=""
low_times=""
i=0
while [ "$i" -lt "$runs" ]; do
  fresh_run
  t0=$(now)
  "$cli" --dir "$work/run" --libraries all >/dev/null
  t1=$(now)
  cli_times="$cli_times $(((t1 - t0) / 1000))"

  fresh_run
  t0=$(now)
  floor
  t1=$(now)
  low_times="$low_times $(((t1 - t0) / 1000))"
  i=$((i + 1))
done

median() { printf '%s\n' $1 | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
cli_median=$(median "$cli_times")
low_median=$(median "$low_times")
echo "runs: $runs"
echo "tavrinkit-install times (us):$cli_times"
echo "cp -r + zip times (us):$low_times"
awk -v c="$cli_median" -v l="$low_median" -v cw="$cli_written" -v lw="$low_written" \
  -v peak="$cli_peak" -v jar="$jar" 'BEGIN {
  printf "median tavrinkit-install: %.1f ms\n", c / 1000
  printf "median cp -r + zip:      %.1f ms\n", l / 1000
  printf "ratio: %.2f\n", c / l
  printf "bytes written: tavrinkit-install %.1f MB, cp -r + zip %.1f MB\n", cw / 1e6, lw / 1e6
  printf "peak memory of tavrinkit-install: %.1f MB (archive %.1f MB)\n", peak / 1024, jar / 1e6
}'
