#!/usr/bin/env bash
# The release command, built twice from the same commit in different
# folders: the programs, the texts and the zip must be byte-identical, the
# zip sound (unzip -t), the checksums right (sha256sum -c), the programs
# stripped and free of the build folders. Then signing with a throwaway
# self-signed certificate made here: osslsigncode verify accepts each
# program, the password shows up in no output, signing twice gives the
# same bytes, and a certificate inside the repository is refused.
#
#   release_test.sh REPO
set -euo pipefail
repo="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "release_test: $*" >&2
  exit 1
}

for run in a b; do
  mkdir -p "$work/tmp-$run"
  TMPDIR="$work/tmp-$run" bash "$repo/scripts/windows/release.sh" "$work/out-$run" \
    >"$work/$run.log" 2>&1 || fail "release.sh failed: $(tail -20 "$work/$run.log")"
done
zip_a="$(ls "$work"/out-a/tavrinkit-*-windows.zip)"
name="$(basename "$zip_a" .zip)"
a="$work/out-a/$name"
b="$work/out-b/$name"
(cd "$a" && ls) >"$work/list-a"
(cd "$b" && ls) >"$work/list-b"
diff -u "$work/list-a" "$work/list-b" >&2 || fail "the two releases hold different files"
for f in $(cat "$work/list-a") ../"$name.zip"; do
  cmp "$a/$f" "$b/$f" || fail "$f differs between two builds of the same commit"
done
expected="README.txt
SHA256SUMS
tavrinkit-install.exe
tavrinkit-install64.exe
tavrinkit.exe
tavrinkit64.exe"
[ "$(LC_ALL=C sort "$work/list-a")" = "$expected" ] || fail "unexpected files: $(cat "$work/list-a")"

unzip -t "$zip_a" >"$work/unzip.log" || fail "unzip -t: $(cat "$work/unzip.log")"
(cd "$a" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not match"
# The texts are read on Windows: every line ends in CR LF, and the how-to
# names a checksum command that Windows 7 has (PowerShell 4 it has not).
for f in SHA256SUMS README.txt; do
  [ "$(grep -c $'\r$' "$a/$f")" -eq "$(wc -l <"$a/$f")" ] || fail "$f has lines without CR LF"
  [ "$(tail -c 2 "$a/$f" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$f does not end in CR LF"
done
[ "$(wc -l <"$a/SHA256SUMS")" -eq 5 ] || fail "SHA256SUMS does not list the five other files"
grep -qF 'certutil -hashfile tavrinkit.exe SHA256' "$a/README.txt" ||
  fail "README.txt gives no certutil command"
grep -qF 'Administration Tools Pack' "$a/README.txt" || fail "README.txt does not say what XP needs"
for exe in "$a"/*.exe; do
  f="$(basename "$exe")"
  case "$f" in
    *64.exe) fmt=pei-x86-64 dump=x86_64-w64-mingw32-objdump ;;
    *) fmt=pei-i386 dump=i686-w64-mingw32-objdump ;;
  esac
  # Each listing to a file first: grep -q would end a pipe early.
  "$dump" -f -h -p -t "$exe" >"$work/dump"
  grep -q "file format $fmt" "$work/dump" || fail "$f is not $fmt"
  grep -q '^\[' "$work/dump" && fail "$f keeps a symbol table"
  grep -q 'Time/Date.*1970' "$work/dump" || fail "$f has a link time stamp"
  grep -q '\.debug' "$work/dump" && fail "$f keeps debugging sections"
  for folder in "$work" "$repo" "$HOME"; do
    grep -qaF "$folder" "$exe" && fail "$f names the build machine's folder $folder"
  done
done
echo "release_test: two builds identical ($(du -b "$zip_a" | cut -f1) bytes zip)"

# ---- signing, with a certificate made for this test only ----
keys="$work/keys"
mkdir -p "$keys"
password="throwaway-$RANDOM$RANDOM"
printf '%s\n' "$password" >"$keys/password"
export TK_TEST_PASSWORD="$password"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=Tavrinkit test signing" \
  -keyout "$keys/key.pem" -out "$keys/cert.pem" -passout env:TK_TEST_PASSWORD \
  -addext "extendedKeyUsage=codeSigning" >"$work/openssl.log" 2>&1 ||
  fail "openssl req: $(cat "$work/openssl.log")"
openssl pkcs12 -export -in "$keys/cert.pem" -inkey "$keys/key.pem" -passin env:TK_TEST_PASSWORD \
  -passout env:TK_TEST_PASSWORD -out "$keys/sign.p12" >"$work/openssl.log" 2>&1 ||
  fail "openssl pkcs12: $(cat "$work/openssl.log")"
unset TK_TEST_PASSWORD
epoch="$(git -C "$repo" log -1 --format=%ct HEAD)"
for how in pem p12; do
  s="$work/signed-$how/$name"
  mkdir -p "$s"
  cp "$a"/* "$s/"
  rm -f "$s/SHA256SUMS"
  if [ "$how" = pem ]; then
    TAVRINKIT_SIGN_CERT="$keys/cert.pem" TAVRINKIT_SIGN_KEY="$keys/key.pem" \
      TAVRINKIT_SIGN_PASSWORD_FILE="$keys/password" \
      bash "$repo/scripts/windows/release-pack.sh" "$s" "$epoch" >"$work/sign.log" 2>&1 ||
      fail "signing (PEM) failed: $(cat "$work/sign.log")"
  else
    TAVRINKIT_SIGN_PKCS12="$keys/sign.p12" TAVRINKIT_SIGN_PASSWORD="$password" \
      bash "$repo/scripts/windows/release-pack.sh" "$s" "$epoch" >"$work/sign.log" 2>&1 ||
      fail "signing (PKCS#12) failed: $(cat "$work/sign.log")"
  fi
  grep -qF "$password" "$work/sign.log" && fail "the password was printed"
  for exe in "$s"/*.exe; do
    cmp -s "$exe" "$a/$(basename "$exe")" && fail "$(basename "$exe") was not signed"
    osslsigncode verify -CAfile "$keys/cert.pem" -in "$exe" >"$work/verify.log" 2>&1 ||
      fail "osslsigncode verify rejects $(basename "$exe"): $(tail -5 "$work/verify.log")"
    grep -q "Signature verification: ok" "$work/verify.log" ||
      fail "no verified signature on $(basename "$exe")"
  done
  (cd "$s" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS of the signed release"
  unzip -t "$s.zip" >/dev/null || fail "the signed zip is damaged"
done
for exe in "$work"/signed-pem/"$name"/*.exe; do
  cmp "$exe" "$work/signed-p12/$name/$(basename "$exe")" ||
    fail "signing the same program twice gave different bytes"
done
mkdir -p "$work/inside/$name"
cp "$a"/*.exe "$work/inside/$name/"
if TAVRINKIT_SIGN_PKCS12="$repo/README.md" bash "$repo/scripts/windows/release-pack.sh" \
  "$work/inside/$name" "$epoch" >"$work/inside.log" 2>&1; then
  fail "a certificate inside the repository was accepted"
fi
grep -q "inside the repository" "$work/inside.log" || fail "refusal without its reason: $(cat "$work/inside.log")"
echo "release_test: signed releases verified by osslsigncode"
