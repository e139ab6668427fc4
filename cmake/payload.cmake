# add_payload_table(TARGET DIR LIST)
#
# Generates a constant payload table from the files in DIR, in the order of
# LIST, as an object library TARGET. An executable links exactly one table;
# tests link small tables made from fixture folders.
function(add_payload_table target dir list)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  file(MAKE_DIRECTORY "${out}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list}")
  file(STRINGS "${list}" _names)
  set(_files)
  foreach(n IN LISTS _names)
    if(NOT n STREQUAL "" AND NOT n MATCHES "^#")
      list(APPEND _files "${dir}/${n}")
    endif()
  endforeach()
  add_custom_command(
    OUTPUT "${out}/payload_table.S" "${out}/payload_table.cpp"
    COMMAND payloadgen "${dir}" "${list}" "${out}"
    DEPENDS payloadgen "${list}" ${_files}
    COMMENT "Generating payload table ${target}"
    VERBATIM)
  set_source_files_properties("${out}/payload_table.S" PROPERTIES
    OBJECT_DEPENDS "${_files}")
  add_library(${target} OBJECT "${out}/payload_table.S" "${out}/payload_table.cpp")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()
