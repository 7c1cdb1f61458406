# What makes a build from an empty compiler cache shorter, given to every C++ target once all folders
# are read (zembra_build_time_settings at the end of the top-level CMakeLists.txt), so that no
# folder's CMakeLists.txt has to ask: precompiled headers and batches of sources compiled as one.
#
# Precompiled headers. A target does not get a header of its own: it reuses (REUSE_FROM) one of six
# holders made here, each compiled once per build, chosen by what the target links and by its kind
# (GCC takes a precompiled header only with the same -fPIC or -fPIE, so libraries and programs have
# holders of their own):
#   zembra_pch_lib      libraries without Qt Widgets     the standard library
#   zembra_pch_lib_qt   libraries with Qt Widgets        the standard library, Qt Widgets
#   zembra_pch_exe      other programs without Qt        the standard library
#   zembra_pch_exe_qt   other programs with Qt           the standard library (Qt's -fPIC)
#   zembra_pch_test     GoogleTest programs              the standard library, GoogleTest
#   zembra_pch_test_qt  GoogleTest programs with Qt      the standard library, GoogleTest, Qt Widgets
# The headers are system headers only: a change of the project's own headers rebuilds no holder.
# A file compiled with a precompiled header sees its declarations whether it includes them or not,
# so a missing include shows only in a build with -DZEMBRA_PRECOMPILE=OFF. Where a target's flags do
# not fit its holder, GCC says so (-Winvalid-pch) and reads the headers as text: slower, never wrong.
#
# Batches (CMake's unity build): the sources of a target are compiled ZEMBRA_UNITY_BATCH at a time as
# one file, so that the headers and the inline code they share are compiled once per batch. Sources
# generated into the build folder stay single (the service library's shards, moc's output, the test
# programs' paths). In a batch, names of one file's anonymous namespace and file-scope statics are
# seen by the files after it. Two files that define a type or a variable of the same name the
# compiler refuses; two that define a function of the same name would make overloads of each other
# without a word, and a file-scope function would hide or join a namespace function of its name
# that another file defines: the test build.unity_batches (check_unity_batches.py) refuses both. A file that
# keeps such a name of its own is compiled alone: ZEMBRA_UNITY_SINGLE below (check_unity_batches.py
# --per-target lists the candidates). -DZEMBRA_UNITY_BATCH=1 compiles each file alone (with
# -DZEMBRA_PRECOMPILE=OFF, the check that each file includes what it uses).

option(ZEMBRA_PRECOMPILE "Precompiled headers for the standard library, GoogleTest and Qt" ON)
set(ZEMBRA_UNITY_BATCH 8 CACHE STRING "Sources of a target compiled as one file (1: each alone)")

# Files compiled alone, outside the batches: each defines a file-scope name (a function, a type, a
# constant) that another file of its target defines too, or one that hides a function of the same
# name its batch would see.
set(ZEMBRA_UNITY_SINGLE
  Client/bases/BillImport.cpp
  Client/bases/fuBillWithGoods.cpp
  Client/bases/fuStockCheckBillSelect.cpp
  Client/kvBaseInfo/src/fuAccount.cpp
  Client/kvBaseInfo/src/kvGoodsInfoEditor.cpp
  Client/kvBillActions/tests/ref_bill_test.cpp
  Client/kvBillActions/tests/sale_order_return_test.cpp
  Client/kvQueries/src/AccountHistory.cpp
  Client/kvQueries/src/AccountStatements.cpp
  Client/kvQueries/src/SaleGiveUp.cpp
  Client/kvQueries/src/TradeReports.cpp
  Client/kvQueries/tests/trade_statistics_test.cpp
  Client/kvRetail/src/fuBalance.cpp
  Client/kvRetail/src/fuRetailInput.cpp
  Client/kvRetail/tests/settlement_test.cpp
  Client/kvSystem/src/fuPeriods.cpp
  Client/kvSystem/src/fuPrices.cpp
  Client/kvSystem/src/fuSMSCenter.cpp
  db/tests/report_finance_test.cpp
  framework/src/client/BillHandler.cpp
  framework/src/client/BillSettlement.cpp
  platform/report/tests/report_test.cpp
  server/app/src/ServerDataModule.cpp
  server/baseinfo/src/BaseInfoCache.cpp
  server/posting/src/PreparePost.cpp
  server/posting/tests/attacks_test.cpp
  server/posting/tests/client_guide_test.cpp
  server/query/src/QueryWhere.cpp
  server/query/tests/stock_finance_report_test.cpp)

set(ZEMBRA_PCH_STD
  <algorithm> <array> <atomic> <charconv> <chrono> <cmath> <condition_variable> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <iostream> <limits> <map>
  <memory> <mutex> <optional> <set> <span> <sstream> <stdexcept> <string> <string_view> <thread>
  <unordered_map> <unordered_set> <utility> <variant> <vector>)
set(ZEMBRA_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(ZEMBRA_PCH_QT
  <QAbstractTableModel> <QAction> <QApplication> <QCheckBox> <QComboBox> <QDate> <QDateEdit>
  <QDateTime> <QDialog> <QDialogButtonBox> <QDir> <QDoubleSpinBox> <QFile> <QFormLayout>
  <QGridLayout> <QGroupBox> <QHBoxLayout> <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit>
  <QListWidget> <QMenu> <QMessageBox> <QPlainTextEdit> <QPointer> <QPushButton> <QRadioButton>
  <QRegularExpression> <QSpinBox> <QString> <QStringList> <QStyledItemDelegate> <QTabWidget>
  <QTableView> <QTableWidget> <QTimer> <QToolButton> <QTreeWidget> <QVariant> <QVBoxLayout>
  <QWidget>)

# The headers of the C++ files only (a C file of the same target gets none).
function(_zembra_pch_list out)
  set(list "")
  foreach(header IN LISTS ARGN)
    list(APPEND list "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  set(${out} ${list} PARENT_SCOPE)
endfunction()

# Every target <target> links, directly or through others (imported ones included), into <out>.
function(_zembra_link_closure target out)
  get_property(done GLOBAL PROPERTY _ZEMBRA_CLOSURE_${target} SET)
  if(done)
    get_property(closure GLOBAL PROPERTY _ZEMBRA_CLOSURE_${target})
    set(${out} ${closure} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY _ZEMBRA_CLOSURE_${target} "")  # cuts cycles of static libraries
  set(direct "")
  get_target_property(imported ${target} IMPORTED)
  get_target_property(type ${target} TYPE)
  if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links)
      list(APPEND direct ${links})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND direct ${interface})
  endif()
  set(closure "")
  foreach(item IN LISTS direct)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(TARGET ${item})
      list(APPEND closure ${item})
      _zembra_link_closure(${item} below)
      list(APPEND closure ${below})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES closure)
  set_property(GLOBAL PROPERTY _ZEMBRA_CLOSURE_${target} "${closure}")
  set(${out} ${closure} PARENT_SCOPE)
endfunction()

function(_zembra_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _zembra_targets_in(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# A holder: a target of the given kind built from one empty file, with the headers precompiled.
function(_zembra_pch_holder name kind)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/zembra_pch/${name}.cpp)
  if(kind STREQUAL "EXECUTABLE")
    file(CONFIGURE OUTPUT ${source} CONTENT "// The holder of a precompiled header (cmake/ZembraPrecompiled.cmake).\nint main() { return 0; }\n")
    add_executable(${name} EXCLUDE_FROM_ALL ${source})
  else()
    file(CONFIGURE OUTPUT ${source} CONTENT "// The holder of a precompiled header (cmake/ZembraPrecompiled.cmake).\n")
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${source})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  _zembra_pch_list(headers ${ARG_HEADERS})
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# Batches for <target>: its sources generated into the build folder are left out of them.
function(_zembra_unity target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(single "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<" )
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${path} NORMALIZE generated)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    if(generated OR relative IN_LIST ZEMBRA_UNITY_SINGLE)
      list(APPEND single ${path})
    endif()
  endforeach()
  if(single)
    set_source_files_properties(${single} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZEMBRA_UNITY_BATCH})
endfunction()

# Test programs are optimised less (-O1) than what they test: their own code drives the product's
# libraries, which keep -O2, and compiles in well under half the time at -O1.
set(ZEMBRA_TEST_OPTIMISE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)

function(zembra_build_time_settings)
  _zembra_targets_in(${PROJECT_SOURCE_DIR} targets)
  # Imported targets are seen by name (what a target links is read through them): Qt's of the
  # folders that found it, GoogleTest's of this one.
  find_package(Qt6 QUIET COMPONENTS Core Widgets)
  set(qt_widgets "")
  if(TARGET Qt6::Widgets)
    set(qt_widgets Qt6::Widgets)
  endif()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      _zembra_link_closure(${target} links)
      if("GTest::gtest" IN_LIST links)
        target_compile_options(${target} PRIVATE ${ZEMBRA_TEST_OPTIMISE})
      endif()
    endif()
  endforeach()
  if(ZEMBRA_UNITY_BATCH GREATER 1)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        _zembra_unity(${target})
      endif()
    endforeach()
    # The test that no batch holds two file-scope functions of one name (needs universal-ctags).
    find_program(ZEMBRA_CTAGS ctags)
    if(ZEMBRA_CTAGS)
      add_test(NAME build.unity_batches
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/check_unity_batches.py ${CMAKE_BINARY_DIR})
      set_tests_properties(build.unity_batches PROPERTIES LABELS build)
    endif()
  endif()
  if(NOT ZEMBRA_PRECOMPILE)
    return()
  endif()

  _zembra_pch_holder(zembra_pch_lib LIBRARY HEADERS ${ZEMBRA_PCH_STD})
  _zembra_pch_holder(zembra_pch_exe EXECUTABLE HEADERS ${ZEMBRA_PCH_STD})
  if(TARGET Qt6::Core)
    _zembra_pch_holder(zembra_pch_exe_qt EXECUTABLE HEADERS ${ZEMBRA_PCH_STD} LIBS Qt6::Core)
  endif()
  _zembra_pch_holder(zembra_pch_test EXECUTABLE HEADERS ${ZEMBRA_PCH_STD} ${ZEMBRA_PCH_GTEST}
                     LIBS GTest::gtest GTest::gmock)
  target_compile_options(zembra_pch_test PRIVATE ${ZEMBRA_TEST_OPTIMISE})
  if(qt_widgets)
    _zembra_pch_holder(zembra_pch_lib_qt LIBRARY HEADERS ${ZEMBRA_PCH_STD} ${ZEMBRA_PCH_QT} LIBS Qt6::Widgets)
    _zembra_pch_holder(zembra_pch_test_qt EXECUTABLE HEADERS ${ZEMBRA_PCH_STD} ${ZEMBRA_PCH_GTEST} ${ZEMBRA_PCH_QT}
                       LIBS GTest::gtest GTest::gmock Qt6::Widgets)
    target_compile_options(zembra_pch_test_qt PRIVATE ${ZEMBRA_TEST_OPTIMISE})
  endif()

  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(off ${target} DISABLE_PRECOMPILE_HEADERS)
    if(own OR reused OR off)
      continue()
    endif()
    _zembra_link_closure(${target} links)
    set(qt OFF)
    if(qt_widgets AND "${qt_widgets}" IN_LIST links)
      set(qt ON)
    endif()
    if(type STREQUAL "EXECUTABLE")
      if("GTest::gtest" IN_LIST links AND qt)
        set(holder zembra_pch_test_qt)
      elseif("GTest::gtest" IN_LIST links)
        set(holder zembra_pch_test)
      elseif(TARGET Qt6::Core AND "Qt6::Core" IN_LIST links)
        set(holder zembra_pch_exe_qt)
      else()
        set(holder zembra_pch_exe)
      endif()
    elseif(qt)
      set(holder zembra_pch_lib_qt)
    else()
      set(holder zembra_pch_lib)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
  endforeach()
endfunction()

