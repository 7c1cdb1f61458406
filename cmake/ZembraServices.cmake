# zembra_service_group(<library>
#     [NEEDS <target>...]              targets it stands on (default kvServerApp); without them the folder waits
#     SOURCES <file>...
#     [SCHEMA_FUNCTION <name> SCHEMAS <file>...]   its schema files, compiled into <name>()
#     [LINK_WHOLE <library>...] [PRIVATE <target>...])
#
# One service group of kvServer: a static library of the folder's sources with its include/ folder,
# linked to what it NEEDS, its schema files compiled in, and added whole to kvServices, so
# that the registration at its start-up (KV_REGISTER_AT_START, kv/app/ServerDataModule.hpp) runs in
# kvServer before main() makes the data module. LINK_WHOLE links another group's library whole (the
# bill checks, the terminal cache), as kvServer does. Its tests/ folder is added when it has one.
function(zembra_service_group library)
  cmake_parse_arguments(ARG "" "SCHEMA_FUNCTION" "NEEDS;SOURCES;SCHEMAS;LINK_WHOLE;PRIVATE" ${ARGN})
  if(NOT ARG_NEEDS)
    set(ARG_NEEDS kvServerApp)
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(target IN LISTS ARG_NEEDS ARG_LINK_WHOLE)
    if(NOT TARGET ${target})
      set(needs ${ARG_NEEDS} ${ARG_LINK_WHOLE})
      list(JOIN needs " and " needs)
      message(STATUS "${folder} waits for ${needs}")
      return()
    endif()
  endforeach()

  add_library(${library} STATIC ${ARG_SOURCES})
  target_include_directories(${library} PUBLIC include)
  set(whole)
  foreach(other IN LISTS ARG_LINK_WHOLE)
    list(APPEND whole "$<LINK_LIBRARY:WHOLE_ARCHIVE,${other}>")
  endforeach()
  target_link_libraries(${library} PUBLIC ${ARG_NEEDS} ${whole})
  if(ARG_PRIVATE)
    target_link_libraries(${library} PRIVATE ${ARG_PRIVATE})
  endif()
  if(ARG_SCHEMAS)
    zembra_add_schemas(${library} FUNCTION ${ARG_SCHEMA_FUNCTION} FILES ${ARG_SCHEMAS})
  endif()
  target_link_libraries(kvServices INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")

  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()
