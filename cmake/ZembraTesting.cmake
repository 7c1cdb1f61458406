# zembra_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <seconds>])
# One GoogleTest program per area; each TEST becomes its own CTest case so that
# `ctest -j` spreads them over the cores.
include(GoogleTest)
function(zembra_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_TIMEOUT)
    list(APPEND props TIMEOUT ${ARG_TIMEOUT})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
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
