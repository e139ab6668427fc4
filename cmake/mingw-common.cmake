# What the 32-bit and the 64-bit Windows toolchains share: Debian's
# mingw-w64 with the win32 thread model. The posix model's C++ runtime
# links winpthreads in, which imports GetTickCount64 (Vista and later), so
# that the 32-bit programs would not start on XP; the win32 model's runtime
# uses only XP's own calls. Neither our code nor the libraries use
# std::thread or std::mutex (FLTK's lock is its own, over Win32 calls).
# mingw-i686.cmake and mingw-x86_64.cmake set CMAKE_SYSTEM_PROCESSOR and
# _tk_triplet, then include this file.
#
# The library prefix is what scripts/windows/build-libs.sh prints. Programs
# and tests are linked fully static, so that they import only system DLLs,
# and tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${_tk_triplet}-gcc-win32)
set(CMAKE_CXX_COMPILER ${_tk_triplet}-g++-win32)
set(CMAKE_ASM_COMPILER ${_tk_triplet}-gcc-win32)
set(CMAKE_RC_COMPILER ${_tk_triplet}-windres)
set(CMAKE_AR ${_tk_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_tk_triplet}-ranlib CACHE FILEPATH "")

set(TAVRINKIT_WIN_DEPS "" CACHE PATH
    "Prefix that holds the static Windows builds of libpng, libzip and FLTK")

# Libraries and headers come from the cross root and the library prefix
# only; programs (pkg-config, the host payload generator) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_tk_triplet} ${TAVRINKIT_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The toolchain file is read again for every try_compile, where the cache
# is not seen: hand the prefix on, and change nothing when it is absent.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVRINKIT_WIN_DEPS)
if(TAVRINKIT_WIN_DEPS)
  # pkg-config must see the cross libraries' .pc files, never the host's.
  set(ENV{PKG_CONFIG_LIBDIR}
      "${TAVRINKIT_WIN_DEPS}/lib/pkgconfig:/usr/${_tk_triplet}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  if(EXISTS "${TAVRINKIT_WIN_DEPS}/bin/fltk-config")
    set(FLTK_CONFIG "${TAVRINKIT_WIN_DEPS}/bin/fltk-config" CACHE FILEPATH "")
  endif()
endif()

# FLTK 1.3's headers test WIN32, which the compiler defines only in its GNU
# modes; the project builds strict C++17.
set(CMAKE_C_FLAGS_INIT "-DWIN32")
set(CMAKE_CXX_FLAGS_INIT "-DWIN32")
# No link time stamp in the programs: the same sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
# Release programs ship without symbols (about 1.4 MB instead of 2.2 MB).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Test programs and generated helpers run under Wine.
find_program(TK_WINE wine)
if(TK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TK_WINE})
endif()
