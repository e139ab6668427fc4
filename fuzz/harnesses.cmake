# The fuzz harnesses: one source each (fuzz/<name>_fuzz.cpp) defining
# LLVMFuzzerTestOneInput, its seed corpus in fuzz/corpus/<name>/, its
# dictionary fuzz/dict/<name>.dict where one helps, and the libraries it
# drives. fuzz/CMakeLists.txt builds them as libFuzzer targets;
# tests/regress/CMakeLists.txt links the same sources into ordinary tests
# that replay the corpus and the kept crashing inputs.
set(TK_FUZZ_HARNESSES png_image criteria zip_member locations inf boards_merge journal)
set(TK_FUZZ_LIBS_png_image tk_payload_ui)
set(TK_FUZZ_LIBS_criteria tk_arduino)
set(TK_FUZZ_LIBS_zip_member tk_arduino)
set(TK_FUZZ_LIBS_locations tk_arduino)
set(TK_FUZZ_LIBS_boards_merge tk_install)
set(TK_FUZZ_LIBS_inf tk_platform)
set(TK_FUZZ_LIBS_journal tk_install)
# The INF parser's own header is internal to the Linux layer.
set(TK_FUZZ_INCLUDES_inf ${PROJECT_SOURCE_DIR}/src/platform/linux)

# Test suite names of the replays (RegressPngImage.SeedCorpus, ...).
set(TK_FUZZ_SUITE_png_image RegressPngImage)
set(TK_FUZZ_SUITE_criteria RegressCriteria)
set(TK_FUZZ_SUITE_zip_member RegressZipMember)
set(TK_FUZZ_SUITE_locations RegressLocations)
set(TK_FUZZ_SUITE_boards_merge RegressBoardsMerge)
set(TK_FUZZ_SUITE_inf RegressInf)
set(TK_FUZZ_SUITE_journal RegressJournal)

set(TK_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

# The writable payload table the harnesses point at their inputs, and the
# helpers they share. Defined once, whichever folder comes first.
include(${CMAKE_CURRENT_LIST_DIR}/../tests/support/files.cmake)
if(NOT TARGET tk_fuzz_payload)
  add_library(tk_fuzz_payload OBJECT ${TK_FUZZ_DIR}/fuzz_payload.cpp)
  add_library(tk_fuzz_support STATIC ${TK_FUZZ_DIR}/fuzz_support.cpp
                                     ${TK_FUZZ_DIR}/recognition_fixture.cpp)
  target_include_directories(tk_fuzz_support PUBLIC ${TK_FUZZ_DIR}
                                                    ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tk_fuzz_support PUBLIC tk_test_files PkgConfig::TK_DEPS)
endif()

# tk_fuzz_harness_sources(VAR name): the sources of harness name.
function(tk_fuzz_harness_sources var name)
  set(${var} ${TK_FUZZ_DIR}/${name}_fuzz.cpp PARENT_SCOPE)
endfunction()
