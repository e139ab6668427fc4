#!/usr/bin/env bash
# Packs a release folder that holds the Windows programs: signs them when a
# certificate is configured (below), then writes SHA256SUMS and the zip
# beside the folder. Called by release.sh; runs on its own to sign and pack
# programs built earlier.
#
#   release-pack.sh FOLDER EPOCH     -> FOLDER.zip, FOLDER/SHA256SUMS
#
# EPOCH (seconds since 1970, UTC) is the time stamp of every file in the
# zip and the signing time, so that packing the same programs twice gives
# the same bytes.
#
# Signing (optional; without these the release is unsigned):
#   TAVRINKIT_SIGN_PKCS12          a PKCS#12 file with certificate and key, or
#   TAVRINKIT_SIGN_CERT and _KEY   the certificate chain and key as PEM files;
#   TAVRINKIT_SIGN_PASSWORD        the key's password, or
#   TAVRINKIT_SIGN_PASSWORD_FILE   a file whose first line is the password.
# Files must lie outside the repository. The password is handed to
# osslsigncode on its standard input, never on a command line, and never
# printed.
set -euo pipefail
folder="$(cd "$1" && pwd)"
epoch="$2"
repo="$(cd "$(dirname "$0")/../.." && pwd)"
say() { echo "release: $*" >&2; }
die() {
  say "$*"
  exit 1
}

# A file for signing: it must exist and lie outside the repository.
outside_repo() {
  local what="$1" path="$2" full
  [ -f "$path" ] || die "$what is not a file"
  full="$(cd "$(dirname "$path")" && pwd -P)/$(basename "$path")"
  case "$full/" in
    "$(cd "$repo" && pwd -P)"/*) die "$what lies inside the repository: keep it elsewhere" ;;
  esac
}

programs=()
while IFS= read -r exe; do programs+=("$exe"); done < <(cd "$folder" && ls ./*.exe | sed 's|^\./||' | LC_ALL=C sort)
[ ${#programs[@]} -gt 0 ] || die "no programs in $folder"

if [ -n "${TAVRINKIT_SIGN_PKCS12:-}${TAVRINKIT_SIGN_CERT:-}" ]; then
  command -v osslsigncode >/dev/null || die "osslsigncode is not installed"
  if [ -n "${TAVRINKIT_SIGN_PKCS12:-}" ]; then
    outside_repo "the PKCS#12 file" "$TAVRINKIT_SIGN_PKCS12"
    key_args=(-pkcs12 "$TAVRINKIT_SIGN_PKCS12")
  else
    [ -n "${TAVRINKIT_SIGN_KEY:-}" ] || die "TAVRINKIT_SIGN_CERT needs TAVRINKIT_SIGN_KEY"
    outside_repo "the certificate" "$TAVRINKIT_SIGN_CERT"
    outside_repo "the key" "$TAVRINKIT_SIGN_KEY"
    key_args=(-certs "$TAVRINKIT_SIGN_CERT" -key "$TAVRINKIT_SIGN_KEY")
  fi
  password=""
  if [ -n "${TAVRINKIT_SIGN_PASSWORD_FILE:-}" ]; then
    outside_repo "the password file" "$TAVRINKIT_SIGN_PASSWORD_FILE"
    IFS= read -r password <"$TAVRINKIT_SIGN_PASSWORD_FILE" || true
  elif [ -n "${TAVRINKIT_SIGN_PASSWORD:-}" ]; then
    password="$TAVRINKIT_SIGN_PASSWORD"
  fi
  for exe in "${programs[@]}"; do
    # osslsigncode's own output may name the files: kept to a log that is
    # shown only on failure, and it never holds the password.
    if ! printf '%s\n' "$password" | osslsigncode sign "${key_args[@]}" -readpass - \
      -h sha256 -n "Tavrinkit" -time "$epoch" \
      -in "$folder/$exe" -out "$folder/$exe.signed" >"$folder/.sign.log" 2>&1; then
      cat "$folder/.sign.log" >&2
      rm -f "$folder/.sign.log" "$folder/$exe.signed"
      die "signing $exe failed"
    fi
    mv "$folder/$exe.signed" "$folder/$exe"
    say "signed $exe"
  done
  rm -f "$folder/.sign.log"
  unset password
fi

cd "$folder"
files=("${programs[@]}")
for f in $(ls | LC_ALL=C sort); do
  case "$f" in *.exe | SHA256SUMS) ;; *) files+=("$f") ;; esac
done
# With Windows line ends, as README.txt has them: Notepad before Windows 10
# shows a file of LF line ends as one long line.
sha256sum "${files[@]}" | sed 's/$/\r/' >SHA256SUMS
files+=(SHA256SUMS)
# Fixed permissions and times, a fixed order, no extra fields: the same
# folder gives the same zip.
for f in "${files[@]}"; do
  case "$f" in *.exe) chmod 0755 "$f" ;; *) chmod 0644 "$f" ;; esac
  touch -d "@$epoch" "$f"
done
name="$(basename "$folder")"
zip_file="$(dirname "$folder")/$name.zip"
rm -f "$zip_file"
cd ..
touch -d "@$epoch" "$name"
entries=("$name/")
for f in "${files[@]}"; do entries+=("$name/$f"); done
TZ=UTC zip -X -q -9 "$zip_file" "${entries[@]}"
say "$(basename "$zip_file"): $(sha256sum "$zip_file" | cut -d' ' -f1)"
