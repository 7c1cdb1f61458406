# Client modules stand side by side on Client/bases and the framework: no module includes a header
# that lives only in another module's folder, and no module's CMakeLists links another module's
# library. Run as a test: cmake -DCLIENT_DIR=<checkout>/Client -P CheckModuleBoundaries.cmake
# A module's tests drive the whole client (they load and link every module and reach into their
# screens), so the check reads the module itself: every folder but tests/.
cmake_minimum_required(VERSION 3.20)
if(NOT CLIENT_DIR)
  message(FATAL_ERROR "CLIENT_DIR is not set")
endif()

set(modules kvSystem kvBaseInfo kvBillActions kvQueries kvRetail)
set(module_targets kvSystemCore kvBaseInfoCore kvBillActionsCore kvQueriesCore kvRetailCore
                   kvSystemModule kvBaseInfoModule kvBillActionsModule kvQueriesModule kvRetailModule)

# Header names per module, and the names any other folder of the client also has (those are no
# module's own: bases, host).
foreach(m IN LISTS modules)
  file(GLOB_RECURSE hs RELATIVE ${CLIENT_DIR}/${m} ${CLIENT_DIR}/${m}/*.hpp ${CLIENT_DIR}/${m}/*.h)
  set(names_${m})
  foreach(h IN LISTS hs)
    get_filename_component(n ${h} NAME)
    list(APPEND names_${m} ${n})
  endforeach()
endforeach()

set(faults)
foreach(m IN LISTS modules)
  file(GLOB_RECURSE sources ${CLIENT_DIR}/${m}/*.cpp ${CLIENT_DIR}/${m}/*.hpp ${CLIENT_DIR}/${m}/*.h)
  list(FILTER sources EXCLUDE REGEX "/${m}/tests/")
  foreach(f IN LISTS sources)
    file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
      get_filename_component(n ${inc} NAME)
      if(n IN_LIST names_${m})
        continue()
      endif()
      foreach(other IN LISTS modules)
        if(NOT other STREQUAL m AND n IN_LIST names_${other})
          file(RELATIVE_PATH rel ${CLIENT_DIR} ${f})
          list(APPEND faults "Client/${rel} includes ${inc}, a header of ${other}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  # the module's own library and plug-in link no other module's
  file(STRINGS ${CLIENT_DIR}/${m}/CMakeLists.txt lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#")
      continue()
    endif()
    foreach(t IN LISTS module_targets)
      string(FIND "${t}" "${m}" own)
      if(own EQUAL 0)
        continue()
      endif()
      if(line MATCHES "(^|[ \t(])${t}([ \t)]|$)")
        list(APPEND faults "Client/${m}/CMakeLists.txt names ${t}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "a client module reaches into another:\n  ${text}")
endif()
message(STATUS "client modules stand apart: ${modules}")
