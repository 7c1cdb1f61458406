# zembra_add_schemas(<target> FUNCTION <name> FILES <schema.xml>...)
#
# Compiles schema files into <target>: a generated source defines
#   std::span<const zembra::data::SchemaResource> <name>();
# (declare it with ZEMBRA_DECLARE_SCHEMAS(<name>) from zembra/data/schema.hpp), so the program
# needs no schema file at run time.
set(ZEMBRA_EMBED_SCHEMAS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedSchemas.cmake CACHE INTERNAL "")

function(zembra_add_schemas target)
  cmake_parse_arguments(ARG "" "FUNCTION" "FILES" ${ARGN})
  if(NOT ARG_FUNCTION OR NOT ARG_FILES)
    message(FATAL_ERROR "zembra_add_schemas(${target}) needs FUNCTION and FILES")
  endif()
  set(files)
  foreach(f IN LISTS ARG_FILES)
    get_filename_component(abs ${f} ABSOLUTE)
    list(APPEND files ${abs})
  endforeach()
  string(REPLACE ";" "|" joined "${files}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION}_schemas.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFUNCTION=${ARG_FUNCTION} -DFILES=${joined}
            -P ${ZEMBRA_EMBED_SCHEMAS_SCRIPT}
    DEPENDS ${files} ${ZEMBRA_EMBED_SCHEMAS_SCRIPT} ${PROJECT_SOURCE_DIR}/cmake/EmbedBytes.cmake
    COMMENT "Compiling schema files into ${ARG_FUNCTION}()"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
