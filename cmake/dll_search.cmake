# The entry points of the Windows programs, which limit where DLLs are
# loaded from before the runtime starts (src/platform/windows/dll_search.cpp).
# kind is "console" or "window", the program's subsystem.
function(tk_limit_dll_search target kind)
  target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src/platform/windows/dll_search.cpp")
  # 32-bit Windows symbols carry a leading underscore, 64-bit ones none.
  set(u "")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(u "_")
  endif()
  if(kind STREQUAL "console")
    target_link_options(${target} PRIVATE -mconsole "LINKER:-e,${u}tk_console_start")
  else()
    target_link_options(${target} PRIVATE -mwindows "LINKER:-e,${u}tk_window_start")
  endif()
endfunction()
