#!/usr/bin/env bash
# Builds libpng, libzip and FLTK as static Windows libraries (32-bit, or
# 64-bit with the argument x86_64) from Debian's source packages, into a
# cache outside the repository keyed by the architecture, the three
# versions and the build recipe, and prints the prefix.
#
#   scripts/windows/build-libs.sh [i686|x86_64]   -> prints the prefix on stdout
#
# mingw-w64 has no packages of these libraries (zlib it has:
# libz-mingw-w64-dev). A second run with the same key does nothing. The
# source entries live in a temporary apt configuration that is removed
# afterwards; the system's own package lists are not touched.
set -euo pipefail

PNG_VERSION=1.6.39    # bookworm's libpng1.6
ZIP_VERSION=1.7.3     # bookworm's libzip
FLTK_VERSION=1.3.11   # trixie's fltk1.3 (bookworm's tarball is gone)
RECIPE=3              # bump when the options below or the compilers change
arch="${1:-i686}"
case "$arch" in
  i686 | x86_64) ;;
  *) echo "build-libs: unknown architecture $arch (i686 or x86_64)" >&2; exit 2 ;;
esac

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tavrinkit"
key="mingw-${arch}-png${PNG_VERSION}-zip${ZIP_VERSION}-fltk${FLTK_VERSION}-r${RECIPE}"
prefix="$cache/$key"
jobs="$(nproc)"
sysroot=/usr/${arch}-w64-mingw32

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
log="$work/log"
say() { echo "build-libs: $*" >&2; }
run() { # quiet unless it fails
  if ! "$@" >>"$log" 2>&1; then
    tail -40 "$log" >&2
    say "failed: $*"
    exit 1
  fi
}

# ---- sources, through an apt configuration of our own ----
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
cat >"$work/apt/sources.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
apt_opts=(
  -o "Dir::Etc::SourceList=$work/apt/sources.sources"
  -o "Dir::Etc::SourceParts=$work/apt/none"
  -o "Dir::State::Lists=$work/apt/lists"
  -o "Dir::Cache=$work/apt/cache"
  -o "APT::Sandbox::User=root"
)
say "fetching sources"
run apt-get "${apt_opts[@]}" update
cd "$work/src"
# One package per call: a failing one makes a combined call extract nothing.
run apt-get "${apt_opts[@]}" source "libpng1.6/bookworm"
run apt-get "${apt_opts[@]}" source "libzip/bookworm"
# trixie's .dsc and Debian diff are missing from the archive, so apt fails
# after fetching the orig tarball, which is all we need: check for it below.
apt-get "${apt_opts[@]}" source --download-only "fltk1.3/trixie" >>"$log" 2>&1 || true
rm -rf "$work/apt"

png_src="$(ls -d "$work"/src/libpng1.6-"$PNG_VERSION" 2>/dev/null || true)"
zip_src="$(ls -d "$work"/src/libzip-"$ZIP_VERSION" 2>/dev/null || true)"
fltk_tar="$(ls "$work"/src/fltk1.3_"$FLTK_VERSION".orig.tar.* 2>/dev/null | head -1 || true)"
[ -n "$png_src" ] || { say "libpng $PNG_VERSION not in the archive"; ls "$work/src" >&2; exit 1; }
[ -n "$zip_src" ] || { say "libzip $ZIP_VERSION not in the archive"; ls "$work/src" >&2; exit 1; }
[ -n "$fltk_tar" ] || { say "fltk $FLTK_VERSION not in the archive"; ls "$work/src" >&2; exit 1; }
mkdir -p "$work/src/fltk"
tar -xf "$fltk_tar" -C "$work/src/fltk" --strip-components=1

rm -rf "$prefix.tmp"
mkdir -p "$prefix.tmp"
stage="$prefix.tmp"
# The temporary build folder is left out of the objects (assertion texts),
# so that the libraries, and the programs linked with them, do not depend
# on where they were built (-DWIN32 as the toolchain file would give).
map="-ffile-prefix-map=$work=/build"
cross=(
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-${arch}.cmake"
  -DCMAKE_C_FLAGS="-DWIN32 $map" -DCMAKE_CXX_FLAGS="-DWIN32 $map"
  -DTAVRINKIT_WIN_DEPS="$stage"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$stage"
  -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
  -DZLIB_LIBRARY="$sysroot/lib/libz.a"
  -DZLIB_INCLUDE_DIR="$sysroot/include"
)

say "building libpng $PNG_VERSION"
run cmake -S "$png_src" -B "$work/b-png" "${cross[@]}" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
run cmake --build "$work/b-png" -j"$jobs"
run cmake --install "$work/b-png"

say "building libzip $ZIP_VERSION"
run cmake -S "$zip_src" -B "$work/b-zip" "${cross[@]}" \
  -DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
run cmake --build "$work/b-zip" -j"$jobs"
run cmake --install "$work/b-zip"
# A static libzip must be declared so: its header otherwise marks every
# function as imported from a DLL.
sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DZIP_STATIC/' "$stage/lib/pkgconfig/libzip.pc"
grep -q 'ZIP_STATIC' "$stage/lib/pkgconfig/libzip.pc" || { say "libzip.pc has no Cflags"; exit 1; }

say "building FLTK $FLTK_VERSION"
# FLTK's own libpng probes cannot link a static cross-built libpng: give
# their answers.
run cmake -S "$work/src/fltk" -B "$work/b-fltk" "${cross[@]}" \
  -DOPTION_USE_GL=OFF -DOPTION_BUILD_EXAMPLES=OFF -DFLTK_BUILD_TEST=OFF \
  -DOPTION_USE_SYSTEM_ZLIB=ON -DOPTION_USE_SYSTEM_LIBPNG=ON \
  -DOPTION_USE_SYSTEM_LIBJPEG=OFF -DOPTION_BUILD_SHARED_LIBS=OFF \
  -DHAVE_PNG_H=1 -DHAVE_PNG_GET_VALID=1 -DHAVE_PNG_SET_TRNS_TO_ALPHA=1 \
  -DPNG_LIBRARY="$stage/lib/libpng.a" -DPNG_PNG_INCLUDE_DIR="$stage/include"
run cmake --build "$work/b-fltk" -j"$jobs"
run cmake --install "$work/b-fltk"
[ -x "$stage/bin/fltk-config" ] || { say "FLTK installed no fltk-config"; exit 1; }

touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
# fltk-config and the .pc files name the staging prefix: point them home.
grep -rlF "$stage" "$prefix" 2>/dev/null | while read -r f; do
  sed -i "s|$stage|$prefix|g" "$f"
done
say "done: $prefix"
echo "$prefix"
