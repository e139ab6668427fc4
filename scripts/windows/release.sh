#!/usr/bin/env bash
# The Windows release in one command, from the repository's current commit:
#
#   scripts/windows/release.sh [OUT_DIR]        (default: release)
#
# builds, from a clean export of HEAD (uncommitted changes are not part of
# a release), the 32-bit programs tavrinkit.exe and tavrinkit-install.exe
# and the 64-bit tavrinkit64.exe and tavrinkit-install64.exe, each stripped
# and with its version resource, and packs them with a how-to-run text and
# SHA256SUMS into OUT_DIR/tavrinkit-VERSION-windows/ and
# OUT_DIR/tavrinkit-VERSION-windows.zip. The same commit gives the same
# bytes wherever it is built: no time stamps (the zip's times are the
# commit's), no folders of the build machine. Signing is optional: see
# release-pack.sh. Needs the packages of install-packages.sh and the
# libraries of build-libs.sh (both run here, doing nothing when present).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
out="${1:-release}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
jobs="$(nproc)"
say() { echo "release: $*" >&2; }

cd "$repo"
commit="$(git rev-parse HEAD)"
epoch="$(git log -1 --format=%ct HEAD)"
git diff --quiet HEAD -- || say "the work tree has uncommitted changes: building $commit without them"

bash scripts/install-deps.sh
bash scripts/windows/install-packages.sh
deps32="$(bash scripts/windows/build-libs.sh i686)"
deps64="$(bash scripts/windows/build-libs.sh x86_64)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git archive --format=tar HEAD | (mkdir -p "$work/src" && tar -x -C "$work/src")
src="$work/src"
version="$(sed -n 's/^project(tavrinkit VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")"
[ -n "$version" ] || { say "no version in CMakeLists.txt"; exit 1; }
say "building $version from $commit"

quiet() { # the command's output only when it fails
  if ! "$@" >"$work/log" 2>&1; then
    tail -40 "$work/log" >&2
    say "failed: $*"
    exit 1
  fi
}
quiet cmake -S "$src" -B "$work/host" -DCMAKE_BUILD_TYPE=Release -DTAVRINKIT_TESTS=OFF
quiet cmake --build "$work/host" -j"$jobs" --target payloadgen
for arch in i686 x86_64; do
  deps="$deps32"
  [ "$arch" = x86_64 ] && deps="$deps64"
  quiet cmake -S "$src" -B "$work/$arch" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTAVRINKIT_WIN_DEPS="$deps" -DTAVRINKIT_TESTS=OFF \
    -DTAVRINKIT_HOST_PAYLOADGEN="$work/host/tools/payloadgen"
  quiet cmake --build "$work/$arch" -j"$jobs" --target tavrinkit tavrinkit-install
done

name="tavrinkit-$version-windows"
stage="$work/$name"
mkdir -p "$stage"
cp "$work/i686/tavrinkit.exe" "$work/i686/src/cli/tavrinkit-install.exe" \
  "$work/x86_64/tavrinkit64.exe" "$work/x86_64/src/cli/tavrinkit-install64.exe" "$stage/"
# Stripped by the link (-s). No strip afterwards: binutils' strip writes the
# current time into a PE header.
sed "s/@VERSION@/$version/g" "$src/res/windows/README-windows.txt" |
  sed 's/$/\r/' >"$stage/README.txt"

bash "$here/release-pack.sh" "$stage" "$epoch"
rm -rf "${out:?}/$name" "$out/$name.zip"
cp -r "$stage" "$out/$name"
cp "$work/$name.zip" "$out/$name.zip"
touch -d "@$epoch" "$out/$name" "$out/$name.zip"
say "done: $out/$name.zip"
