# FLTK through fltk-config (Debian 12's FLTK CMake config is broken), the
# other libraries through pkg-config.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TK_DEPS REQUIRED IMPORTED_TARGET libpng libzip zlib)
# The same, one library a part: the archive code links no PNG decoder, and
# the picture code no archive library.
pkg_check_modules(TK_ZIP REQUIRED IMPORTED_TARGET libzip zlib)
pkg_check_modules(TK_PNG REQUIRED IMPORTED_TARGET libpng zlib)

find_program(FLTK_CONFIG fltk-config REQUIRED)
execute_process(COMMAND ${FLTK_CONFIG} --use-images --cxxflags
                OUTPUT_VARIABLE _fltk_cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${FLTK_CONFIG} --use-images --ldflags
                OUTPUT_VARIABLE _fltk_ldflags OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(_fltk_cxxflags UNIX_COMMAND "${_fltk_cxxflags}")
separate_arguments(_fltk_ldflags UNIX_COMMAND "${_fltk_ldflags}")
# fltk-config's own optimisation and warning flags are not ours to take.
list(FILTER _fltk_cxxflags EXCLUDE REGEX "^-O|^-g$|^-W")
# Each Windows program names its own subsystem (cmake/dll_search.cmake).
list(FILTER _fltk_ldflags EXCLUDE REGEX "^-mwindows$|^-Wl,-subsystem,windows$")
# Its include folders are system ones, so that warnings in FLTK's own
# headers (the Windows build's FLTK is not under /usr/include) are not
# reported as ours.
set(_fltk_includes ${_fltk_cxxflags})
list(FILTER _fltk_includes INCLUDE REGEX "^-I")
list(TRANSFORM _fltk_includes REPLACE "^-I" "")
list(FILTER _fltk_cxxflags EXCLUDE REGEX "^-I")
add_library(tk_fltk INTERFACE)
target_include_directories(tk_fltk SYSTEM INTERFACE ${_fltk_includes})
target_compile_options(tk_fltk INTERFACE ${_fltk_cxxflags})
target_link_libraries(tk_fltk INTERFACE ${_fltk_ldflags})
