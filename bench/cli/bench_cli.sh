#!/bin/sh
# Times the command-line install of the full-size payload into a fresh
# stand-in Arduino folder against a durable floor made of public tools, at
# several sizes of lib/pde.jar. The floor does what the install must do at
# the least: `cp -r` of exactly the files the install writes, one `zip`
# update that commits the changed classes into the folder's copy of the jar,
# and one `sync -f` of the file system, as the install makes its run
# durable. For each size it prints both medians, the median of the pair by
# pair ratio (install / floor, the runs alternating) and the installer's
# peak memory against the jar's size + 16 MB; then the cost of each MB of
# jar between two sizes (the slope of the medians) for both and its ratio.
# Pin it to processors for figures that compare (taskset -c 3 bench_cli.sh
# ...); every process it starts inherits that.
#
# Usage: bench_cli.sh CLI FIXTURE_MAKER [RUNS] [VERSION] [JAR_MB ...]
#   CLI            tavrinkit-install built with the full-size payload
#   FIXTURE_MAKER  make-arduino-fixture built with the same payload
#   RUNS           timed runs of each per size (default 9)
#   JAR_MB         sizes of lib/pde.jar in MB (default 1.6 17 50: a
#                  release's archive is about 1.6 MB), made up to size with
#                  members of 2500 incompressible bytes, as classes are
#
# Each timed run gets a copy of the fresh folder of its own, made and synced
# before the timing starts, so that neither side pays for the copy or for
# writing back the other's pages. Everything, the children's temporary
# files included, stays in one folder that is removed at the end.
set -eu

cli=$(realpath "$1")
maker=$(realpath "$2")
runs=${3:-9}
version=${4:-0022}
shift 2
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
sizes=${*:-1.6 17 50}

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
mkdir "$work/tmp"
TMPDIR=$work/tmp
export TMPDIR

now() { date +%s%N; }
median() { printf '%s\n' $1 | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Microseconds of one install into the fresh copy $1.
run_cli() {
  t0=$(now)
  "$cli" --dir "$1" --libraries all >/dev/null
  t1=$(now)
  echo $(((t1 - t0) / 1000))
}

# Microseconds of the floor into the fresh copy $2, from the size folder $1.
run_floor() {
  t0=$(now)
  cp -r "$1/tree/." "$2/"
  (cd "$1/classes" && zip -q -r "$2/lib/pde.jar" .)
  sync -f "$2"
  t1=$(now)
  echo $(((t1 - t0) / 1000))
}

# One size: prepares the fresh folder and what the floor copies, then the
# paired runs. Appends "MB cli_us floor_us ratio peak_kB jar_bytes" to
# $work/figures.
measure() {
  mb=$1
  d=$work/size
  rm -rf "$d"
  mkdir -p "$d"
  "$maker" "$d/pristine" "$version" >/dev/null
  # The stand-in archive holds only the members the rules check; filler
  # members of incompressible bytes bring it to the size asked for, and
  # every commit of the archive has to carry them.
  python3 - "$d/pristine/lib/pde.jar" "$mb" <<'PY'
import os, random, sys, zipfile
rng = random.Random(1)
path, want = sys.argv[1], int(float(sys.argv[2]) * 1e6)
size, i = 2500, 0
with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as jar:
    have = os.path.getsize(path)
    while have + i * (size + 100) < want:
        jar.writestr("processing/filler/Filler%05d.class" % i, rng.randbytes(size))
        i += 1
PY

  # What the install does, found once from a real run: the files it writes
  # (everything that differs from the fresh folder, the archive and the
  # installer's own record in .tavrinkit/ aside) and the classes it puts
  # into the archive, as a tree each.
  cp -a "$d/pristine" "$d/reference"
  "$cli" --dir "$d/reference" --libraries all >"$d/reference.out"
  "$cli" --dir "$d/pristine" --libraries all --dry-run >"$d/plan.txt"
  mkdir -p "$d/tree" "$d/classes"
  (cd "$d/reference" && find . -type f ! -path ./lib/pde.jar ! -path './.tavrinkit/*') |
    while read -r f; do
      if ! cmp -s "$d/reference/$f" "$d/pristine/$f" 2>/dev/null; then
        mkdir -p "$d/tree/$(dirname "$f")"
        cp "$d/reference/$f" "$d/tree/$f"
      fi
    done
  sed -n 's/^.*: patch lib\/pde\.jar member //p' "$d/plan.txt" >"$d/members.txt"
  (cd "$d/classes" && unzip -q "$d/reference/lib/pde.jar" $(cat "$d/members.txt"))
  files=$(find "$d/tree" -type f | wc -l)
  bytes=$(du -sb "$d/tree" | cut -f1)
  classes=$(wc -l <"$d/members.txt")
  jar=$(stat -c %s "$d/pristine/lib/pde.jar")
  jar_after=$(stat -c %s "$d/reference/lib/pde.jar")
  echo "jar $mb MB: $files files ($bytes bytes) written, $classes classes into" \
    "lib/pde.jar ($jar -> $jar_after bytes)"

  # A fresh copy for every run of either side (one more of each for the
  # warm-up and one for the peak memory), all on disk before timing.
  i=0
  while [ "$i" -le $((runs + 1)) ]; do
    cp -a "$d/pristine" "$d/cli.$i"
    cp -a "$d/pristine" "$d/floor.$i"
    i=$((i + 1))
  done
  sync

  peak=$(/usr/bin/time -f %M "$cli" --dir "$d/cli.$((runs + 1))" --libraries all 2>&1 >/dev/null |
    tail -1)
  cli_times=""
  floor_times=""
  ratios=""
  i=0
  while [ "$i" -le "$runs" ]; do
    # Each side goes first in every other pair, and no copy is removed
    # before the last pair: neither pays for the other's deletions.
    if [ $((i % 2)) -eq 0 ]; then
      c=$(run_cli "$d/cli.$i")
      f=$(run_floor "$d" "$d/floor.$i")
    else
      f=$(run_floor "$d" "$d/floor.$i")
      c=$(run_cli "$d/cli.$i")
    fi
    # Pair 0 warms the caches up and is not counted.
    if [ "$i" -gt 0 ]; then
      cli_times="$cli_times $c"
      floor_times="$floor_times $f"
      ratios="$ratios $(awk -v c="$c" -v f="$f" 'BEGIN {printf "%.3f", c / f}')"
    fi
    i=$((i + 1))
  done
  echo "  tavrinkit-install (us):$cli_times"
  echo "  floor (us):$floor_times"
  echo "$mb $(median "$cli_times") $(median "$floor_times") $(median "$ratios") $peak $jar" \
    >>"$work/figures"
  rm -rf "$d"
}

echo "runs: $runs of each per size, version $version"
for mb in $sizes; do
  measure "$mb"
done

awk 'BEGIN {
  printf "%8s %10s %10s %7s %10s %12s\n", "jar MB", "install ms", "floor ms",
         "ratio", "peak MiB", "jar+16 MiB"
}
{
  n++
  jar[n] = $6 / 1e6; c[n] = $2 / 1000; f[n] = $3 / 1000
  printf "%8.1f %10.1f %10.1f %7.2f %10.1f %12.1f%s\n", jar[n], c[n], f[n], $4,
         $5 / 1024, ($6 + 16 * 1048576) / 1048576,
         ($5 * 1024 > $6 + 16 * 1048576) ? "  peak above" : ""
}
END {
  if (n > 1) {
    printf "cost per MB of jar (ms/MB): %-13s %9s %9s %7s\n", "between", "install",
           "floor", "ratio"
    for (k = 2; k <= n; k++) {
      dj = jar[k] - jar[k - 1]
      printf "%28s %-13s %9.2f %9.2f %7.2f\n", "", sprintf("%.1f-%.1f", jar[k - 1], jar[k]),
             (c[k] - c[k - 1]) / dj, (f[k] - f[k - 1]) / dj,
             (c[k] - c[k - 1]) / (f[k] - f[k - 1])
    }
    dj = jar[n] - jar[1]
    printf "%28s %-13s %9.2f %9.2f %7.2f\n", "", sprintf("%.1f-%.1f", jar[1], jar[n]),
           (c[n] - c[1]) / dj, (f[n] - f[1]) / dj, (c[n] - c[1]) / (f[n] - f[1])
  }
}' "$work/figures"
