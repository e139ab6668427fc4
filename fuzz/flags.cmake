# Compiler flags of a fuzzing build (-DTAVRINKIT_FUZZ=ON, clang only).
#
# Every library of the tree is built with libFuzzer's coverage hooks and with
# AddressSanitizer and UBSan, so that the fuzz targets in this folder see the
# branches and catch the faults of the module code they drive; only the fuzz
# executables themselves link libFuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR
    "TAVRINKIT_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang "
    "-DCMAKE_CXX_COMPILER=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                    -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
