# Cross-compiling for 32-bit Windows with Debian's mingw-w64:
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#         -DTAVRINKIT_WIN_DEPS=<prefix of the static libpng, libzip, FLTK>
set(CMAKE_SYSTEM_PROCESSOR i686)
set(_tk_triplet i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
