#!/usr/bin/env bash
# Our Linux layer's INF reading against Wine's setupapi: for every INF
# snippet of the corpus, in its 8-bit form and converted to UTF-16LE with a
# byte-order mark, inf_lines (the same source built for both systems)
# must print the same SetupGetLineTextA texts for every section.
#
#   inf_peer_test.sh INF_LINES_EXE LINUX_INF_LINES CORPUS_DIR [INF...]
#
# Further INF files (the payload's own) are compared the same way.
set -euo pipefail
win_exe="$1"
linux_exe="$2"
corpus="$3"
shift 3
root="$WINEPREFIX/drive_c/inf_peer"
rm -rf "$root"
mkdir -p "$root"
failures=0
checked=0
for src in "$corpus"/*.inf "$@"; do
  base="$(basename "$src" .inf)"
  cp "$src" "$root/$base.inf"
  { printf '\xff\xfe'; iconv -f LATIN1 -t UTF-16LE "$src"; } >"$root/$base-utf16.inf"
  # Every section name once, in the case of its first header.
  mapfile -t sections < <(sed -n 's/^[[:space:]]*\[\([^]]*\)\].*/\1/p' "$src" | tr -d '\r' |
    awk '!seen[tolower($0)]++')
  for f in "$base.inf" "$base-utf16.inf"; do
    ours="$("$linux_exe" "$root/$f" "${sections[@]}")"
    wines="$(wine "$win_exe" "C:/inf_peer/$f" "${sections[@]}" | tr -d '\r')"
    checked=$((checked + 1))
    if [ "$ours" != "$wines" ]; then
      echo "== $f: our layer (-) and Wine (+) differ" >&2
      diff -u <(echo "$ours") <(echo "$wines") | tail -n +3 >&2 || true
      failures=$((failures + 1))
    fi
  done
done
echo "inf_peer_test: $checked files, $failures differ"
[ "$failures" -eq 0 ]
