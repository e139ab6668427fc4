# The entry points of the Windows programs, which limit where DLLs are
# loaded from before the runtime starts (src/platform/windows/dll_search.cpp).
# kind is "console" or "window", the program's subsystem.
function(tk_limit_dll_search target kind)
  target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src/platform/windows/dll_search.cpp")
  if(kind STREQUAL "console")
    target_link_options(${target} PRIVATE -mconsole "LINKER:-e,_tk_console_start")
  else()
    target_link_options(${target} PRIVATE -mwindows "LINKER:-e,_tk_window_start")
  endif()
endfunction()
