#!/usr/bin/env bash
# Our Linux layer's INF reading against Wine's setupapi: for every INF
# snippet of the corpus, in its 8-bit form (Windows-1252) and converted to
# UTF-16LE and to UTF-8, each with a byte-order mark, inf_lines (the same
# source built for both systems) must print the same answers: whether the
# file opens (with the error code when it does not) and the
# SetupGetLineTextA texts of every section. A corpus file that is already
# UTF-16LE (it starts with its byte-order mark) is compared as it stands.
#
#   inf_peer_test.sh INF_LINES_EXE LINUX_INF_LINES CORPUS_DIR [INF...]
#
# Further INF files (the payload's own) are compared the same way.
set -euo pipefail
win_exe="$1"
linux_exe="$2"
corpus="$3"
shift 3
. "$(dirname "$0")/wine_server.sh"
keep_wineserver
trap end_wineserver EXIT
root="$WINEPREFIX/drive_c/inf_peer"
rm -rf "$root"
mkdir -p "$root"
failures=0
checked=0
for src in "$corpus"/*.inf "$@"; do
  base="$(basename "$src" .inf)"
  if [ "$(head -c 2 "$src" | od -An -tx1 | tr -d ' ')" = "fffe" ]; then
    cp "$src" "$root/$base.inf"
    text="$(iconv -f UTF-16 -t UTF-8 -c "$src" || true)"
    forms=("$base.inf")
  else
    cp "$src" "$root/$base.inf"
    { printf '\xff\xfe'; iconv -f CP1252 -t UTF-16LE "$src"; } >"$root/$base-utf16.inf"
    { printf '\xef\xbb\xbf'; iconv -f CP1252 -t UTF-8 "$src"; } >"$root/$base-utf8.inf"
    text="$(cat "$src")"
    forms=("$base.inf" "$base-utf16.inf" "$base-utf8.inf")
  fi
  # Every section name once, in the case of its first header.
  mapfile -t sections < <(printf '%s\n' "$text" |
    sed -n 's/^[[:space:]]*\[\([^]]*\)\].*/\1/p' | tr -d '\r' | awk '!seen[tolower($0)]++')
  [ "${#sections[@]}" -gt 0 ] || sections=(Version)
  for f in "${forms[@]}"; do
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
