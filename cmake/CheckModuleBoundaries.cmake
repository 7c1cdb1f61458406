# Client modules stand side by side on Client/bases and the framework: no module includes a header
# that lives only in another module's folder, and no module's CMakeLists links another module's
# library. Run as a test: cmake -DCLIENT_DIR=<checkout>/Client -P CheckModuleBoundaries.cmake
# A module's tests are read too. They stand on the client's shared test support in kvSystem's tests
# (a logged-in client of the demo server: every module stands on kvSystem), and they open another
# module's screens as the host brings them (the bill tests load kvQueries' file for its screens). The
# reaches of tests into other modules' screens listed below are older than that and are still to
# go; any other fails the check.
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
# "<file> <header>": a test that still reaches into another module's screen
set(older_test_reaches
  "kvSystem/tests/periods_test.cpp BaseInfoFixture.hpp"
  "kvSystem/tests/permit_test.cpp BaseInfoFixture.hpp"
  "kvSystem/tests/prices_test.cpp BaseInfoFixture.hpp"
  "kvSystem/tests/sms_test.cpp BaseInfoFixture.hpp"
  "kvSystem/tests/sysconfig_test.cpp BaseInfoFixture.hpp"
  "kvBaseInfo/tests/employees_test.cpp fuPermit.hpp"
  "kvBillActions/tests/BillFixture.hpp fuBillSelect.hpp"
  "kvBillActions/tests/header_commands_test.cpp hckvBaseInfoController.hpp"
  "kvBillActions/tests/numbering_test.cpp fuSysConfig.hpp"
  "kvBillActions/tests/ref_bill_test.cpp fuBillSelect.hpp"
  "kvBillActions/tests/rights_test.cpp fuPermit.hpp"
  "kvQueries/tests/list_reports_test.cpp fuGoodsInfo.hpp"
  "kvQueries/tests/list_reports_test.cpp fuPartner.hpp"
  "kvQueries/tests/list_reports_test.cpp hckvBaseInfoController.hpp"
  "kvQueries/tests/order_reports_test.cpp fuWarnInfo.hpp"
)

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
      if(rel MATCHES "^${m}/tests/" AND (n IN_LIST shared_test_support OR "${rel} ${n}" IN_LIST older_test_reaches))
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
