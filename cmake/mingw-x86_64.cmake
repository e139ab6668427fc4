# Cross-compiling for 64-bit Windows with Debian's mingw-w64, as
# mingw-i686.cmake does for 32-bit (the prefix from
# scripts/windows/build-libs.sh x86_64):
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
#         -DTAVRINKIT_WIN_DEPS=<prefix of the static libpng, libzip, FLTK>
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_tk_triplet x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
