# Every GoogleTest program carries the test watchdog (platform/testing/test_watchdog.cpp): a test
# that runs past its time is named, its threads' stacks are printed and the program is aborted.
set_property(TARGET GTest::gtest APPEND PROPERTY INTERFACE_SOURCES
             ${PROJECT_SOURCE_DIR}/platform/testing/test_watchdog.cpp)

# The time a test case may take unless it says otherwise: well below CTest's own default, so that a
# hang is killed and named within minutes. The watchdog speaks a fifth earlier.
set(ZEMBRA_TEST_TIMEOUT 300)

# zembra_discover_tests(<target> [LABELS <labels...>] [TIMEOUT <seconds>])
# Makes each TEST of a GoogleTest program its own CTest case (so that `ctest -j` spreads them over
# the cores), offscreen for Qt, with its time-out given to CTest.
include(GoogleTest)
function(zembra_discover_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${ZEMBRA_TEST_TIMEOUT})
  endif()
  # gtest_discover_tests flattens PROPERTIES into one list, so a list-valued property (two
  # ENVIRONMENT entries) would shift every later key and value: LABELS and TIMEOUT were lost that
  # way. The environment holds one entry only; the watchdog's own default equals the default
  # time-out, and a case with a shorter one is still stopped and named by CTest.
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# zembra_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <seconds>])
# One GoogleTest program per area, its cases discovered as above.
function(zembra_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set(args)
  if(ARG_LABELS)
    list(APPEND args LABELS ${ARG_LABELS})
  endif()
  if(ARG_TIMEOUT)
    list(APPEND args TIMEOUT ${ARG_TIMEOUT})
  endif()
  zembra_discover_tests(${name} ${args})
endfunction()

# zembra_fuzz_test(<name> SOURCES <files...> INCLUDES <dirs...> [LIBS <libraries...>] SEEDS <dir>)
# A libFuzzer target built by clang++ directly (with address and undefined-behaviour checks),
# whatever the main compiler is, and run for 20 seconds as the CTest case <name> (label "fuzz").
# Left out, with a note, where clang++ or its libFuzzer runtime is missing.
find_program(ZEMBRA_CLANGXX NAMES clang++-14 clang++)
if(ZEMBRA_CLANGXX AND NOT DEFINED ZEMBRA_CLANG_FUZZER_WORKS)
  # libFuzzer comes with clang's runtime package; check once that it links
  set(probe ${CMAKE_BINARY_DIR}/fuzz_probe.cpp)
  file(WRITE ${probe} "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(COMMAND ${ZEMBRA_CLANGXX} -fsanitize=fuzzer,address ${probe} -o ${CMAKE_BINARY_DIR}/fuzz_probe
                  RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(ZEMBRA_CLANG_FUZZER_WORKS ON CACHE INTERNAL "")
  else()
    set(ZEMBRA_CLANG_FUZZER_WORKS OFF CACHE INTERNAL "")
  endif()
endif()

function(zembra_fuzz_test name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;INCLUDES;LIBS" ${ARGN})
  if(NOT (ZEMBRA_CLANGXX AND ZEMBRA_CLANG_FUZZER_WORKS))
    message(STATUS "clang++ with libFuzzer not found; the fuzz test ${name} is not built")
    return()
  endif()
  string(REPLACE "." "_" target ${name})
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${target}_fuzzer)
  set(includes)
  set(headers)
  foreach(dir ${ARG_INCLUDES})
    list(APPEND includes -I${dir})
    file(GLOB_RECURSE found ${dir}/*.hpp)
    list(APPEND headers ${found})
  endforeach()
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${ZEMBRA_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            ${includes} ${ARG_SOURCES} ${ARG_LIBS} -o ${bin}
    DEPENDS ${ARG_SOURCES} ${headers}
    COMMENT "Building the fuzz test ${name} with clang"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${bin})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus)
  add_test(NAME ${name}
    COMMAND ${bin} -max_total_time=20 -timeout=10 -rss_limit_mb=2048 ${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus ${ARG_SEEDS})
  set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 120)
endfunction()
