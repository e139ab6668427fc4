#!/usr/bin/env bash
# compare_trees.sh EXPECTED ACTUAL: whether two installed Arduino folders
# hold the same files with the same bytes. Zip archives (any file that
# begins as one) are compared by their members' names, sizes and CRCs,
# since a member's time is that of the run that wrote it; each must pass
# unzip's own test first. The installer's record in .tavrinkit/ names the
# run, the folder and the time, and the CRCs of the archives it patched:
# its state is compared without the run and its closing sum, an archive's
# line without its size and CRC, and its log without the first line and
# with "/" for "\\" (the Windows program writes paths there for a person
# to read, the Windows way). The
# copy of the program kept there for the list of programs is each
# program's own and is left out.
# Prints a diff and exits 1 when they differ.
set -euo pipefail
expected="$1"
actual="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

listing() {
  cd "$1"
  find . -type f -print0 | sort -z | while IFS= read -r -d '' f; do
    # A zip archive begins with "PK\3\4"; the fixture's placeholders do not.
    case "$f:$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" in
      ./.tavrinkit/uninstall:* | ./.tavrinkit/uninstall.exe:*) ;;
      ./.tavrinkit/state:*)
        echo "$f:"
        tr -d '\r' <"$f" | awk '$1 == "run" || $1 == "end" { next }
          $1 == "F" && $5 ~ /\.(jar|zip)$/ { print $1, $2, $5; next } { print }'
        ;;
      ./.tavrinkit/last-run.log:*)
        echo "$f:"
        tr -d '\r' <"$f" | tail -n +2 | tr '\\' /
        ;;
      *:504b0304)
        unzip -tq "$f" >/dev/null 2>&1 || echo "BROKEN ARCHIVE $f"
        unzip -lv "$f" | awk -v f="$f" 'NR > 3 && $8 != "" && $1 ~ /^[0-9]+$/ { print f ": " $8 " " $1 " " $7 }' |
          sort
        ;;
      *) cksum "$f" ;;
    esac
  done
}
(listing "$expected") >"$work/expected"
(listing "$actual") >"$work/actual"
if ! diff -u "$work/expected" "$work/actual" >"$work/diff"; then
  head -40 "$work/diff" >&2
  exit 1
fi
