# The temporary-folder and file helpers (support/temp_dir.h), one library for
# the tests and the fuzz targets alike. Defined once, whoever comes first.
if(NOT TARGET tk_test_files)
  add_library(tk_test_files STATIC ${CMAKE_CURRENT_LIST_DIR}/temp_dir.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/temp_dir_posix.cpp)
  target_include_directories(tk_test_files PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  # temp_dir.cpp's file calls are the platform's (platform/files.h).
  target_link_libraries(tk_test_files PUBLIC tk_platform)
endif()
