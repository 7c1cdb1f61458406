# Client modules stand side by side on Client/bases and the framework: no module includes a header
# that lives only in another module's folder, and no module's CMakeLists links another module's
# library. Run as a test: cmake -DCLIENT_DIR=<checkout>/Client -P CheckModuleBoundaries.cmake
# A module's tests are read too. They stand on the client's shared test support in kvSystem's tests
# (a logged-in client of the demo server: every module stands on kvSystem, so a test program links
# kvSystemCore and no other module's library), and they open another module's screens as the host
# brings them: the module's file loaded (ModuleClient::UseModule), the screen opened by its caption
# and reached through Client/bases or by the names of its parts.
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

set(shared_test_support SystemFixture.hpp ModuleClientFixture.hpp)

# The targets of modules other than `own` (and not among the further arguments) that `text` names.
function(other_module_targets text own out)
  set(found)
  foreach(t IN LISTS module_targets)
    string(FIND "${t}" "${own}" at)
    if(at EQUAL 0 OR t IN_LIST ARGN)
      continue()
    endif()
    if(text MATCHES "(^|[ \t\n(])${t}([ \t\n)]|$)")
      list(APPEND found ${t})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(faults)
foreach(m IN LISTS modules)
  file(GLOB_RECURSE sources ${CLIENT_DIR}/${m}/*.cpp ${CLIENT_DIR}/${m}/*.hpp ${CLIENT_DIR}/${m}/*.h)
  foreach(f IN LISTS sources)
    file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
      get_filename_component(n ${inc} NAME)
      if(n IN_LIST names_${m})
        continue()
      endif()
      file(RELATIVE_PATH rel ${CLIENT_DIR} ${f})
      if(rel MATCHES "^${m}/tests/" AND n IN_LIST shared_test_support)
        continue()
      endif()
      foreach(other IN LISTS modules)
        if(NOT other STREQUAL m AND n IN_LIST names_${other})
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
    other_module_targets("${line}" ${m} named)
    foreach(t IN LISTS named)
      list(APPEND faults "Client/${m}/CMakeLists.txt names ${t}: ${line}")
    endforeach()
  endforeach()
  # nor do its tests link another module's library but kvSystem's, which the shared support stands on
  if(EXISTS ${CLIENT_DIR}/${m}/tests/CMakeLists.txt)
    file(READ ${CLIENT_DIR}/${m}/tests/CMakeLists.txt text)
    string(REGEX MATCHALL "target_link_libraries\\([^)]*\\)" links "${text}")
    foreach(link IN LISTS links)
      other_module_targets("${link}" ${m} linked kvSystemCore)
      foreach(t IN LISTS linked)
        list(APPEND faults "Client/${m}/tests/CMakeLists.txt links ${t}")
      endforeach()
    endforeach()
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "a client module reaches into another:\n  ${text}")
endif()
message(STATUS "client modules stand apart: ${modules}")
